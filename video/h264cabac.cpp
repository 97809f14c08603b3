// CABAC: context initialisation and the engine's start (H.264 clause 9.3.1).
#include "video/h264_int.h"
#include "video/h264tab.h"

void cab_init_ctx(H264Decoder* d) {
  const int8_t(*mn)[2] = d->sh.kind == 2 ? h264_cabac_init_I : h264_cabac_init_PB[d->sh.cabac_init_idc];
  int qp = h264_clip3(0, 51, d->sh.qp);
  if (d->ctx_counts) d->ctx_count = d->ctx_counts[d->sh.kind == 2 ? 0 : 1 + d->sh.cabac_init_idc];
  for (int i = 0; i < 1024; i++) {
    int pre = h264_clip3(1, 126, ((mn[i][0] * qp) >> 4) + mn[i][1]);
    d->ctx[i] = pre <= 63 ? (uint8_t)((63 - pre) << 1) : (uint8_t)((pre - 64) << 1 | 1);
  }
}

void h264_count_contexts(H264Decoder* d, uint32_t (*counts)[1024]) {
  d->ctx_counts = counts;
  d->ctx_count = nullptr;
}

void cab_start(H264Decoder* d) {
  d->br.pos = (d->br.pos + 7) & ~7ull;
  d->cab_range = 510;
  d->cab_offset = h264_u(&d->br, 9);
}
