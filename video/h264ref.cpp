// Decoded picture buffer: picture slots, picture order counts, reference lists, marking and output order.
#include <cstdlib>

#include "video/h264_int.h"

namespace {

// Manages the pool of picture slots from the start of a picture to its output. h264_start_pic
// takes a free slot, wipes its motion data and computes its order count; h264_init_lists and then
// h264_modify_list build reference lists from slots marked 1 (short-term) or 2 (long-term).
// h264_finish_pic applies the marking and queues pictures by lowest order count. A slot is
// reusable once it is unmarked, not waiting, not queued and not last_out. The prev_ values,
// last_mmco5 and temp_poc carry state from one picture to the next.
bool slot_free(const H264Decoder* d, const H264Picture* p) {
  return !p->marking && !p->waiting && !p->queued && p != d->last_out;
}

void pic_release(H264Picture* p) {
  free(p->mem);
  memset(p, 0, sizeof *p);
}

// One allocation backs the planes and the per-block arrays. A slot that already has memory keeps
// it, so the dimensions must not change until h264_free_pics has run.
int pic_alloc(H264Decoder* d, H264Picture* p) {
  if (p->mem) return 1;
  size_t ysz = (size_t)d->width * d->height;
  size_t csz = ysz / 4;
  size_t nb = (size_t)d->bw * d->bh;
  // The 64 spare bytes cover the up to 7 lost when q is rounded up to a multiple of 8. A 16x16
  // picture with 16 blocks and one macroblock needs 384 + 128 + 32 + 64 + 1 + 64 = 673.
  size_t total = ysz + 2 * csz + 2 * nb * 4 + 2 * nb + 2 * nb * 2 + (size_t)d->nmb + 64;
  uint8_t* m = (uint8_t*)malloc(total);
  if (!m) return 0;
  p->mem = m;
  p->y = m;
  p->cb = m + ysz;
  p->cr = p->cb + csz;
  uint8_t* q = p->cr + csz;
  q = (uint8_t*)(((uintptr_t)q + 7) & ~(uintptr_t)7);
  for (int l = 0; l < 2; l++) {
    p->mv[l] = (int16_t(*)[2])q;
    q += nb * 4;
  }
  for (int l = 0; l < 2; l++) {
    p->rid[l] = (int16_t*)q;
    q += nb * 2;
  }
  for (int l = 0; l < 2; l++) {
    p->ref[l] = (int8_t*)q;
    q += nb;
  }
  p->intra = q;
  p->ls = d->width;
  p->cs = d->width / 2;
  return 1;
}

}  // namespace

// Takes the waiting picture with the lowest poc; on a tie the lower slot index wins. Returns 0
// when none was waiting, so callers can drain with a while loop.
int h264_bump(H264Decoder* d) {
  H264Picture* best = nullptr;
  for (int i = 0; i < d->nslots; i++) {
    H264Picture* p = &d->pics[i];
    if (p->occupied && p->waiting && (!best || p->poc < best->poc)) best = p;
  }
  if (!best) return 0;
  best->waiting = 0;
  if (d->qlen < kH264Queue) {
    d->queue[d->qlen++] = best;
    best->queued = 1;
  }
  return 1;
}

void h264_free_pics(H264Decoder* d) {
  for (int i = 0; i < kH264Slots; i++) pic_release(&d->pics[i]);
  d->qlen = 0;
  d->last_out = nullptr;
  d->cur = nullptr;
}

// A pass that finds no slot queues one waiting picture or, failing that, unmarks the short-term
// reference with the lowest frame_num_wrap, then searches again. Long-term references are not
// given up here.
static H264Picture* get_slot(H264Decoder* d) {
  for (;;) {
    for (int i = 0; i < d->nslots; i++) {
      H264Picture* p = &d->pics[i];
      if (!p->occupied || slot_free(d, p)) {
        if (!pic_alloc(d, p)) return nullptr;
        return p;
      }
    }
    if (d->qlen >= 18) return nullptr;
    if (h264_bump(d)) continue;
    H264Picture* drop = nullptr;
    for (int i = 0; i < d->nslots; i++) {
      H264Picture* p = &d->pics[i];
      if (p->occupied && p->marking == 1 && (!drop || p->frame_num_wrap < drop->frame_num_wrap)) drop = p;
    }
    if (!drop) return nullptr;
    drop->marking = 0;
  }
}

static void compute_poc(H264Decoder* d, H264Picture* p) {
  const H264Sps* s = d->asps;
  const H264SliceHeader* h = &d->sh;
  int64_t top, bottom;
  int64_t max_frame_num = (int64_t)1 << s->log2_max_frame_num;
  if (s->poc_type == 0) {
    int64_t prev_msb, prev_lsb;
    if (h->idr) {
      prev_msb = prev_lsb = 0;
    } else if (d->last_mmco5) {
      prev_msb = 0;
      prev_lsb = d->temp_poc;
    } else {
      prev_msb = d->prev_poc_msb;
      prev_lsb = d->prev_poc_lsb;
    }
    int64_t max_lsb = (int64_t)1 << s->log2_max_poc_lsb;
    int64_t lsb = h->poc_lsb, msb;
    // A jump of half the range means the low bits wrapped. With max_lsb 16 and a previous 14, a
    // new 2 differs by 12, so msb rises by 16 and top is 18. Going from 2 to 14 lowers msb by 16
    // instead.
    if (lsb < prev_lsb && prev_lsb - lsb >= max_lsb / 2) {
      msb = prev_msb + max_lsb;
    } else if (lsb > prev_lsb && lsb - prev_lsb > max_lsb / 2) {
      msb = prev_msb - max_lsb;
    } else {
      msb = prev_msb;
    }
    top = msb + lsb;
    bottom = top + h->delta_poc_bottom;
    if (h->nal_ref_idc) {
      d->prev_poc_msb = msb;
      d->prev_poc_lsb = lsb;
    }
  } else {
    int64_t off;
    if (h->idr) {
      off = 0;
    } else {
      int64_t prev = d->last_mmco5 ? 0 : d->prev_frame_num_offset;
      // A frame_num below the previous one has wrapped: with max_frame_num 16, going from 15 to 0
      // raises the offset by 16, so off + frame_num keeps climbing.
      off = prev + (h->frame_num < d->prev_frame_num ? max_frame_num : 0);
    }
    d->frame_num_offset = off;
    if (s->poc_type == 1) {
      int64_t abs_num = s->num_ref_frames_in_cycle ? off + h->frame_num : 0;
      if (!h->nal_ref_idc && abs_num > 0) abs_num--;
      int64_t expected = 0;
      if (abs_num > 0) {
        int64_t delta_cycle = 0;
        for (int i = 0; i < s->num_ref_frames_in_cycle; i++) delta_cycle += s->offset_for_ref_frame[i];
        // Whole cycles are multiplied out, the partial one is added term by term. Offsets {2, 4}
        // and abs_num 5 give cycles 2 and in_cycle 0, so 2 * 6 + 2 = 14.
        int64_t cycles = (abs_num - 1) / s->num_ref_frames_in_cycle;
        int64_t in_cycle = (abs_num - 1) % s->num_ref_frames_in_cycle;
        expected = cycles * delta_cycle;
        for (int i = 0; i <= in_cycle; i++) expected += s->offset_for_ref_frame[i];
      }
      if (!h->nal_ref_idc) expected += s->offset_for_non_ref_pic;
      top = expected + h->delta_poc[0];
      bottom = top + s->offset_for_top_to_bottom + h->delta_poc[1];
    } else {
      if (h->idr) {
        top = 0;
      } else {
        top = 2 * (off + h->frame_num) - (h->nal_ref_idc ? 0 : 1);
      }
      bottom = top;
    }
  }
  p->poc = top < bottom ? top : bottom;
  d->temp_poc = top;
}

int h264_start_pic(H264Decoder* d) {
  const H264SliceHeader* h = &d->sh;
  if (h->idr) {
    // Earlier pictures go out before the IDR picture joins, because its order count restarts and
    // would otherwise sort among theirs.
    while (h264_bump(d)) {
    }
    for (int i = 0; i < d->nslots; i++) d->pics[i].marking = 0;
  }
  H264Picture* p = get_slot(d);
  if (!p) {
    h264_set_text(d, "brak miejsca w DPB");
    return 0;
  }
  size_t nb = (size_t)d->bw * d->bh;
  // Slots are reused with their old buffers, so the previous picture's motion data has to be
  // wiped; 0xff bytes make the int16_t entries of rid -1.
  memset(p->ref[0], -1, nb);
  memset(p->ref[1], -1, nb);
  memset(p->rid[0], 0xff, nb * 2);
  memset(p->rid[1], 0xff, nb * 2);
  memset(p->mv[0], 0, nb * 4);
  memset(p->mv[1], 0, nb * 4);
  p->marking = 0;
  p->waiting = 0;
  p->queued = 0;
  p->occupied = 1;
  p->mmco5 = 0;
  p->frame_num = h->frame_num;
  p->id = (int)((d->pic_counter + 1) % 32768);
  d->pic_counter++;
  if (h->idr) {
    // Done before compute_poc, which stores this picture's own prev_poc values for type 0; a reset
    // after it would wipe them.
    d->prev_poc_msb = d->prev_poc_lsb = d->prev_frame_num_offset = 0;
    d->prev_frame_num = 0;
  }
  compute_poc(d, p);
  for (int i = 0; i < d->nmb; i++) d->mbs[i].slice = -1;
  d->slice_num = 0;
  d->cur = p;
  d->started = 1;
  return 1;
}

// Shifts l and keys together, so both need room for one more entry. The strict comparison keeps
// equal keys in arrival order. Descending keys 7, 3 with 5 added become 7, 5, 3.
static void insert_sorted(H264Picture** l, int* n, H264Picture* p, int64_t key, int64_t* keys, bool desc) {
  int i = *n;
  while (i > 0 && (desc ? keys[i - 1] < key : keys[i - 1] > key)) {
    l[i] = l[i - 1];
    keys[i] = keys[i - 1];
    i--;
  }
  l[i] = p;
  keys[i] = key;
  (*n)++;
}

void h264_init_lists(H264Decoder* d) {
  const H264SliceHeader* h = &d->sh;
  int64_t max_frame_num = (int64_t)1 << d->asps->log2_max_frame_num;
  for (int l = 0; l < 2; l++)
    for (int i = 0; i < 32; i++) d->list[l][i] = nullptr;
  if (h->kind == 2) return;
  H264Picture* st[kH264Slots];
  H264Picture* lt[kH264Slots];
  int64_t sk[kH264Slots], lk[kH264Slots];
  int ns = 0, nl = 0;
  for (int i = 0; i < d->nslots; i++) {
    H264Picture* p = &d->pics[i];
    if (!p->occupied || p == d->cur || !p->marking) continue;
    if (p->marking == 1) {
      // Numbers above the current one date from before the wrap. With max_frame_num 16 and current
      // frame_num 2, picture 14 becomes -2 and ranks as older than 1. h264_modify_list later
      // searches by these values.
      p->frame_num_wrap = p->frame_num > h->frame_num ? p->frame_num - (int)max_frame_num : p->frame_num;
      p->pic_num = p->frame_num_wrap;
    } else {
      p->lt_pic_num = p->lt_idx;
    }
  }
  if (h->kind == 0) {
    for (int i = 0; i < d->nslots; i++) {
      H264Picture* p = &d->pics[i];
      if (!p->occupied || p == d->cur) continue;
      if (p->marking == 1) insert_sorted(st, &ns, p, p->pic_num, sk, true);
      if (p->marking == 2) insert_sorted(lt, &nl, p, p->lt_pic_num, lk, false);
    }
    int n = 0;
    for (int i = 0; i < ns && n < 32; i++) d->list[0][n++] = st[i];
    for (int i = 0; i < nl && n < 32; i++) d->list[0][n++] = lt[i];
    return;
  }
  H264Picture* a[kH264Slots];
  H264Picture* b[kH264Slots];
  int64_t ak[kH264Slots], bk[kH264Slots];
  int na = 0, nb = 0;
  for (int i = 0; i < d->nslots; i++) {
    H264Picture* p = &d->pics[i];
    if (!p->occupied || p == d->cur) continue;
    if (p->marking == 1) {
      // With the current poc at 8 and references at 2, 4, 12 and 16, list 0 becomes 4, 2, 12, 16
      // and list 1 becomes 12, 16, 4, 2. Long-term pictures follow in both.
      if (p->poc < d->cur->poc) {
        insert_sorted(a, &na, p, p->poc, ak, true);
      } else {
        insert_sorted(b, &nb, p, p->poc, bk, false);
      }
    }
    if (p->marking == 2) insert_sorted(lt, &nl, p, p->lt_pic_num, lk, false);
  }
  int n0 = 0, n1 = 0;
  for (int i = 0; i < na && n0 < 32; i++) d->list[0][n0++] = a[i];
  for (int i = 0; i < nb && n0 < 32; i++) d->list[0][n0++] = b[i];
  for (int i = 0; i < nl && n0 < 32; i++) d->list[0][n0++] = lt[i];
  for (int i = 0; i < nb && n1 < 32; i++) d->list[1][n1++] = b[i];
  for (int i = 0; i < na && n1 < 32; i++) d->list[1][n1++] = a[i];
  for (int i = 0; i < nl && n1 < 32; i++) d->list[1][n1++] = lt[i];
  // If the references lie on one side in time, both lists come out equal; the swap makes index 0
  // of list 1 name a different picture.
  if (n1 > 1) {
    bool same = n0 == n1;
    for (int i = 0; same && i < n1; i++) same = d->list[0][i] == d->list[1][i];
    if (same) {
      H264Picture* t = d->list[1][0];
      d->list[1][0] = d->list[1][1];
      d->list[1][1] = t;
    }
  }
}

// Applies reordering operations from the bitstream to list l until operation 3. Needs
// h264_init_lists to have run for this slice. Returns 0 on an operation above 5 or a further one
// once num_ref_idx entries are placed.
int h264_modify_list(H264Decoder* d, int l) {
  H264Bits* b = &d->br;
  const H264SliceHeader* h = &d->sh;
  int64_t max_frame_num = (int64_t)1 << d->asps->log2_max_frame_num;
  int64_t pred = h->frame_num;
  int idx = 0;
  H264Picture** list = d->list[l];
  for (;;) {
    if (h264_past(b)) return 0;
    uint32_t op = h264_ue(b);
    if (op == 3) return 1;
    if (op > 5 || idx >= h->num_ref_idx[l]) return 0;
    H264Picture* found = nullptr;
    if (op == 0 || op == 1) {
      uint32_t diff = h264_ue(b) + 1u;
      if ((int64_t)diff > max_frame_num) return 0;
      if (op == 0) {
        pred -= diff;
        if (pred < 0) pred += max_frame_num;
      } else {
        pred += diff;
        if (pred >= max_frame_num) pred -= max_frame_num;
      }
      // Maps pred to the scale of pic_num. With max_frame_num 16, frame_num 2 and diff 5, pred
      // goes to -3, then 13, and num is -3, which matches the picture with frame_num 13.
      int64_t num = pred > h->frame_num ? pred - max_frame_num : pred;
      for (int i = 0; i < d->nslots && !found; i++) {
        H264Picture* p = &d->pics[i];
        if (p->occupied && p != d->cur && p->marking == 1 && p->pic_num == num) found = p;
      }
    } else if (op == 2) {
      uint32_t num = h264_ue(b);
      for (int i = 0; i < d->nslots && !found; i++) {
        H264Picture* p = &d->pics[i];
        if (p->occupied && p != d->cur && p->marking == 2 && (uint32_t)p->lt_pic_num == num) found = p;
      }
    } else {
      h264_ue(b);
      continue;
    }
    if (!found) continue;
    // Insert at idx, then drop the later copy of the same picture.
    H264Picture* tmp[33];
    // If found is absent from idx onward, idx + 1 + (32 - idx) = 33 entries result, hence the size
    // of tmp. Placing C at index 0 of A, B, C, D gives C, A, B, D.
    int n = 0;
    for (int i = 0; i < idx; i++) tmp[n++] = list[i];
    tmp[n++] = found;
    for (int i = idx; i < 32; i++)
      if (list[i] != found) tmp[n++] = list[i];
    for (int i = 0; i < 32; i++) list[i] = i < n ? tmp[i] : nullptr;
    idx++;
  }
}

void h264_mark_refs(H264Decoder* d) {
  H264Picture* cur = d->cur;
  const H264SliceHeader* h = &d->sh;
  int64_t max_frame_num = (int64_t)1 << d->asps->log2_max_frame_num;
  // Cleared even for non-reference pictures, so the flag affects just the picture that follows
  // operation 5.
  d->last_mmco5 = 0;
  if (!h->nal_ref_idc) return;
  bool made_long = false;
  if (h->idr) {
    for (int i = 0; i < d->nslots; i++)
      if (&d->pics[i] != cur) d->pics[i].marking = 0;
    if (h->long_term_reference) {
      cur->marking = 2;
      cur->lt_idx = 0;
      d->max_lt_idx = 0;
      made_long = true;
    } else {
      d->max_lt_idx = -1;
    }
  } else if (!h->adaptive_marking) {
    int ns = 0, nl = 0;
    H264Picture* oldest = nullptr;
    for (int i = 0; i < d->nslots; i++) {
      H264Picture* p = &d->pics[i];
      if (p == cur || !p->occupied) continue;
      if (p->marking == 1) {
        p->frame_num_wrap = p->frame_num > cur->frame_num ? p->frame_num - (int)max_frame_num : p->frame_num;
        ns++;
        if (!oldest || p->frame_num_wrap < oldest->frame_num_wrap) oldest = p;
      } else if (p->marking == 2) {
        nl++;
      }
    }
    int maxr = d->asps->max_num_ref_frames > 1 ? d->asps->max_num_ref_frames : 1;
    // Makes room for the current picture. With a limit of 4, three short-term and one long-term
    // reference, the oldest short-term one goes and the current picture brings the total back to
    // 4.
    if (ns > 0 && ns + nl >= maxr) oldest->marking = 0;
  } else {
    for (int i = 0; i < d->nslots; i++) {
      H264Picture* p = &d->pics[i];
      if (p == cur || !p->occupied) continue;
      if (p->marking == 1) {
        p->frame_num_wrap = p->frame_num > cur->frame_num ? p->frame_num - (int)max_frame_num : p->frame_num;
        p->pic_num = p->frame_num_wrap;
      } else if (p->marking == 2) {
        p->lt_pic_num = p->lt_idx;
      }
    }
    for (int k = 0; k < h->nmmco; k++) {
      const H264Mmco* m = &h->mmco[k];
      // The operand counts back from the current frame: frame_num 10 and a = 2 give 10 - 3 = 7.
      int64_t pic_num_x = (int64_t)cur->frame_num - ((int64_t)m->a + 1);
      switch (m->op) {
        case 1:
          for (int i = 0; i < d->nslots; i++) {
            H264Picture* p = &d->pics[i];
            if (p != cur && p->occupied && p->marking == 1 && p->pic_num == pic_num_x) p->marking = 0;
          }
          break;
        case 2:
          for (int i = 0; i < d->nslots; i++) {
            H264Picture* p = &d->pics[i];
            if (p != cur && p->occupied && p->marking == 2 && p->lt_pic_num == m->a) p->marking = 0;
          }
          break;
        case 3:
          // Frees the index before giving it away; in the other order this loop would also unmark
          // the picture just converted.
          for (int i = 0; i < d->nslots; i++) {
            H264Picture* p = &d->pics[i];
            if (p != cur && p->occupied && p->marking == 2 && p->lt_idx == m->b) p->marking = 0;
          }
          for (int i = 0; i < d->nslots; i++) {
            H264Picture* p = &d->pics[i];
            if (p != cur && p->occupied && p->marking == 1 && p->pic_num == pic_num_x) {
              p->marking = 2;
              p->lt_idx = m->b;
              p->lt_pic_num = m->b;
              break;
            }
          }
          break;
        case 4:
          d->max_lt_idx = m->a - 1;
          for (int i = 0; i < d->nslots; i++) {
            H264Picture* p = &d->pics[i];
            if (p != cur && p->marking == 2 && p->lt_idx > d->max_lt_idx) p->marking = 0;
          }
          break;
        case 5:
          for (int i = 0; i < d->nslots; i++)
            if (&d->pics[i] != cur) d->pics[i].marking = 0;
          d->max_lt_idx = -1;
          d->last_mmco5 = 1;
          break;
        case 6:
          for (int i = 0; i < d->nslots; i++) {
            H264Picture* p = &d->pics[i];
            if (p != cur && p->marking == 2 && p->lt_idx == m->a) p->marking = 0;
          }
          // made_long stops the default after the loop from turning this mark back to short-term.
          cur->marking = 2;
          cur->lt_idx = m->a;
          made_long = true;
          break;
        default:
          break;
      }
    }
  }
  if (!made_long) cur->marking = 1;
  if (d->last_mmco5) {
    // The picture counts as frame 0 with its order counted from 0 after the operation.
    cur->poc = 0;
    cur->frame_num = 0;
    d->temp_poc = 0;
    cur->mmco5 = 1;
  }
}

void h264_finish_pic(H264Decoder* d) {
  if (!d->started || !d->cur) {
    d->started = 0;
    return;
  }
  H264Picture* cur = d->cur;
  hr_deblock(d);
  h264_mark_refs(d);
  const H264SliceHeader* h = &d->sh;
  if (h->nal_ref_idc) d->prev_ref_frame_num = d->last_mmco5 ? 0 : h->frame_num;
  if (d->last_mmco5) {
    d->prev_frame_num = 0;
    d->prev_frame_num_offset = 0;
    d->prev_poc_msb = 0;
    // With picture order type 0 the next picture's prevPicOrderCntLsb is this picture's top order (now 0).
    d->prev_poc_lsb = 0;
    // cur now has poc 0 but is not waiting yet, so the older pictures leave first; once waiting,
    // it could overtake them.
    while (h264_bump(d)) {
    }
  } else {
    d->prev_frame_num = h->frame_num;
    d->prev_frame_num_offset = d->frame_num_offset;
  }
  cur->occupied = 1;
  cur->waiting = 1;
  // Holds back at most reorder pictures. With reorder 2 and waiting order counts 0, 8 and 4, one
  // bump releases 0 and the loop stops; with reorder 0 the finished picture leaves at once.
  int waiting;
  for (;;) {
    waiting = 0;
    for (int i = 0; i < d->nslots; i++) waiting += d->pics[i].occupied && d->pics[i].waiting;
    if (waiting <= d->reorder || !h264_bump(d)) break;
  }
  d->cur = nullptr;
  d->started = 0;
}
