// H.264 picture decoder for MP4 video tracks: one sample (an access unit of length-prefixed NAL units) at a
// time in, 8-bit 4:2:0 pictures out in display order.
#pragma once
#include <cstdint>

struct H264Decoder;

struct H264Frame {
  const uint8_t* y;  // first visible sample of each plane
  const uint8_t* cb;
  const uint8_t* cr;
  int ystride, cstride;
  int width, height;  // visible size
  int64_t poc;        // picture order count (the picture's tag)
};

// From the payload of an avcC box; null when it holds no usable parameter set or memory runs out.
H264Decoder* h264_open(const uint8_t* avcc, int len);
// Decodes one sample. Returns the number of pictures ready for h264_frame, or -1 when a unit failed.
int h264_decode(H264Decoder* dec, const uint8_t* sample, int len);
// Takes the next picture in display order: 1 and frame filled, else 0. Planes live until the next call.
int h264_frame(H264Decoder* dec, H264Frame* frame);
// Ends the current picture and queues every picture still waiting for display.
void h264_flush(H264Decoder* dec);
void h264_close(H264Decoder* dec);
// With on set, slices of non-reference pictures are dropped unparsed.
void h264_skip_nonref(H264Decoder* dec, int on);
int h264_skipped(const H264Decoder* dec);
// Description of the last sequence parameter set, or the last error; "" for none.
const char* h264_info(const H264Decoder* dec);
