// The video player: an MP4 file played inside a tab while it downloads (H.264 pictures into an RGB frame, AAC
// sound through the 8-bit sound output), also the video service's split video and audio streams fetched in 1 MB
// ranges; and the routines that find a film's address in pages, file lists and the service's player interface.
// The player has no task of its own: the caller runs vp_step when vp_next_ms says it is due.
#pragma once
#include <cstddef>
#include <cstdint>

struct VideoPlayer;
struct Zone;

// video_url and audio_url (null or "" for none): the film; temp_path: an AmigaDOS name for the downloaded
// bytes (the audio stream goes to temp_path plus ".a"); referer: the page, sent with the first request when it
// is an http or https address. The box max_w x max_h is clamped to 64..1280 x 48..720 (426 and 240 below).
// sound_rate: 22050 or 11025, anything else plays without sound. Null with a message in err on failure.
VideoPlayer* vp_open2(const char* video_url, const char* audio_url, const char* temp_path, const char* referer,
                      int max_w, int max_h, int drop_nonref, int sound_rate, char* err, size_t errsize);
VideoPlayer* vp_open(const char* video_url, const char* temp_path, const char* referer, int max_w, int max_h,
                     int drop_nonref, int sound_rate, char* err, size_t errsize);
// Stops the sound, closes requests and decoders, deletes the temporary files and frees the player; null is
// ignored.
void vp_close(VideoPlayer* p);
// A bounded piece of network reading and at most one decoded sample: 1 when a new picture is in the RGB frame.
int vp_step(VideoPlayer* p);
// The RGB frame (R, G, B per pixel, rows of w x 3 bytes) and the box size fixed at opening.
const uint8_t* vp_rgb(VideoPlayer* p, int* w, int* h);
const char* vp_status(VideoPlayer* p);
// 1 once after each change of the status text.
int vp_status_changed(VideoPlayer* p);
// Milliseconds until the player wants its next step.
int vp_next_ms(VideoPlayer* p);
// 1 pauses, 0 resumes, negative toggles.
void vp_pause(VideoPlayer* p, int mode);
// Jumps by a signed number of milliseconds, to the downloaded key frame nearest the target.
void vp_seek_rel(VideoPlayer* p, int64_t delta_ms);
int vp_paused(VideoPlayer* p);
// 1 while either download runs or the film is not ended and not paused.
int vp_active(VideoPlayer* p);

// The video service: its web host (the player interface lives there, over HTTPS; "host" or "host:port"), the
// host name its media servers share (a stream URL's host is it or ends in "." and it), and the User-Agents of
// its iOS and Android VR applications, sent with the player request and the stream downloads of that client.
extern const char* vid_web_host;
extern const char* vid_media_host;
extern const char* vid_ua_ios;
extern const char* vid_ua_android_vr;

// The address of the page's embedded MP4 ("format":"mp4","videoUrl":"...") resolved against page_url: 1 with
// it in out, else 0.
int vid_find(const char* buf, size_t len, const char* page_url, char* out, size_t outsize);
// Fetches a JSON list of MP4 files ("quality", "videoUrl") and picks the best not above wanted_height, else
// the lowest: 1 with the file and its quality, else 0 with a message in err.
int vid_pick(Zone* zone, const char* list_url, int wanted_height, char* out, size_t outsize, int* out_quality,
             char* err, size_t errsize);
// Asks the service's player interface for the video id with client profile attempt (0 iOS, 1 Android VR):
// 1 with an H.264 stream URL and the AAC stream URL (possibly empty), else 0 with a message in err. The sizes
// are those of the two URL buffers.
int vid_youtube_c(Zone* zone, const char* video_id, int wanted_height, int attempt, char* video_url,
                  size_t video_size, char* audio_url, size_t audio_size, char* err, size_t errsize);
int vid_youtube(Zone* zone, const char* video_id, int wanted_height, char* video_url, size_t video_size,
                char* audio_url, size_t audio_size, char* err, size_t errsize);

// The stream length a service URL carries ("clen=N" or "/clen/N"), -1 when it has none.
int64_t url_clen(const char* url);
