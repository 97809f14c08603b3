// Item emission and closing: the character sink and its text buffer, vertical margins as gap items, and the
// closes of elements (end tags, implicit closes and the close of everything at the end of the source).
#include <cstdio>
#include <cstring>

#include "base/charset.h"
#include "base/zone.h"
#include "engine/html_int.h"

namespace {
// A background that is not set. Its top byte is 0xff while a colour fits in 24 bits, so close_top
// can also tell a plain colour by bg >> 24 being zero.
constexpr uint64_t kNoBg = 0xff000000ull;

// The innermost open level. Level 0 is never popped by close_top, so this is valid even when no
// element is open.
ParseLevel* top(ParseState* ps) { return &ps->lv[ps->depth]; }

// m_pos collects the largest positive waiting margin and m_neg the lowest negative one, so 0 is
// the neutral start for both and has to be restored together with the flag.
void margin_clear(ParseState* ps) {
  ps->m_pending = 0;
  ps->m_pos = ps->m_neg = 0;
}

// Keeps the positive part in amount and the size of the negative part in flags. Both are 16-bit
// fields, so values are clamped rather than left to wrap: 70000 becomes 65535. neg is a magnitude:
// a margin of -4 arrives as 4.
LayoutItem* add_gap(ParseState* ps, int amount, int neg, int style) {
  LayoutItem* it = add(ps, IT_GAP);
  if (it) {
    it->amount = (uint16_t)(amount < 0 ? 0 : amount > 65535 ? 65535 : amount);
    it->flags = (uint16_t)(neg < 0 ? 0 : neg > 65535 ? 65535 : neg);
    it->style = (uint16_t)style;
  }
  return it;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------------
// Characters.

void raw_byte(ParseState* ps, uint8_t b) {
  // Bypasses the white space rules of put_char, which would only note a blank as pending.
  // hspace_inline relies on this to write a blank at once.
  if (ps->blen >= HTML_TEXT_BUF - 1) flush(ps);
  ps->buf[ps->blen++] = (char)b;
}

namespace {

void append_byte(ParseState* ps, uint8_t b) {
  // Flushing once 511 bytes are held bounds the text of an item. A longer run becomes several
  // IT_TEXT items, possibly split inside a word, with no break item between them.
  if (ps->blen > 510) flush(ps);
  ps->buf[ps->blen++] = (char)b;
}

// flush places a waiting margin itself when it has text to emit. The second call covers an empty
// buffer, so that the gap still comes before the break.
void line_break(ParseState* ps) {
  flush(ps);
  pending_break(ps);
  add(ps, IT_BREAK);
  ps->m_content = 1;
}

}  // namespace

// Modes 1 and 3 of white_space keep blanks and line ends as written. In the other modes a blank
// only sets space_pending and is written when the next visible character arrives, so "a", two
// blanks, a newline and "b" give "a b", and blanks at the start of a line vanish.
void put_char(ParseState* ps, uint32_t cp) {
  const ComputedStyle* cs = &top(ps)->cs;
  char tmp[8];
  if (cp == 0) return;  // a NUL would end the run's text early
  if (cs->white_space == 1 || cs->white_space == 3) {
    // Dropping the carriage return makes a CR LF pair count as one line end.
    if (cp == '\r') return;
    if (cp == '\n') {
      line_break(ps);
      ps->line_start = 1;
      return;
    }
    if (cp == '\t') {
      for (int i = 0; i < 4; i++) append_byte(ps, ' ');
      ps->line_start = 0;
      return;
    }
    int k = cs_out(cp, ps->latin2, tmp);
    for (int i = 0; i < k; i++) append_byte(ps, (uint8_t)tmp[i]);
    ps->line_start = 0;
    ps->space_pending = 0;
    return;
  }
  if (cp == ' ' || cp == '\t' || cp == '\n' || cp == '\f' || cp == '\r') {
    ps->space_pending = 1;
    return;
  }
  // Private use code points have no meaning outside their own font. Returning before space_pending
  // is reset keeps a blank in front of them for the next real character.
  if (cp >= 0xF0000 || (cp >= 0xE000 && cp <= 0xF8FF)) return;
  int k = cs_out(cp, ps->latin2, tmp);
  if (k <= 0) return;
  if (ps->space_pending && !ps->line_start && !ps->blank_kept && !cs->vertical_text) append_byte(ps, ' ');
  ps->space_pending = 0;
  ps->line_start = 0;
  ps->blank_kept = 0;
  for (int i = 0; i < k; i++) {
    uint8_t b = (uint8_t)tmp[i];
    // The case change works on the converted output bytes, not on cp. Outside Latin 2 output, 0xE9
    // is raised to 0xC9; 0xF7, the division sign in Latin-1, has no capital and is left alone.
    if (cs->text_transform == 2) {
      if (b >= 'A' && b <= 'Z') b += 32;
    } else if (cs->text_transform == 1) {
      if (b >= 'a' && b <= 'z') b -= 32;
      else if (!ps->latin2 && b >= 0xE0 && b <= 0xFE && b != 0xF7) b -= 32;
    }
    append_byte(ps, b);
  }
  if (cs->vertical_text) {
    line_break(ps);
    ps->line_start = 1;
  }
}

void put_utf8(ParseState* ps, const char* text) {
  if (!text) return;
  const char* p = text;
  const char* end = text + strlen(text);
  while (p < end && !ps->oom) put_char(ps, cs_next(CS_UTF8, &p, end));
}

void put_str(ParseState* ps, const char* text) {
  if (!text) return;
  for (const char* p = text; *p && !ps->oom; p++) put_char(ps, (unsigned char)*p);
}

// ---------------------------------------------------------------------------------------------------------------
// Text items.

void flush(ParseState* ps) {
  // An empty buffer leaves everything as it is: a waiting margin stays pending and can still merge
  // with the next one.
  if (ps->blen <= 0) return;
  ParseLevel* lv = top(ps);
  // Stray text in a table: white space is dropped, anything else goes into an anonymous cell.
  int tbl = -1;
  // Finds the nearest level that has a box kind. Text is stray only when that level is a table and
  // also the current level; text inside a row, a cell or an element nested in the table takes the
  // normal path.
  for (int d = ps->depth; d >= 1; d--) {
    if (ps->lv[d].box_kind) {
      tbl = d;
      break;
    }
  }
  if (tbl >= 0 && ps->lv[tbl].box_kind == BK_TABLE && ps->n_containers > 0 && !ps->lv[tbl].anon_cell &&
      tbl == ps->depth) {
    bool blank = true;
    for (int i = 0; i < ps->blen; i++)
      if (ps->buf[i] != ' ' && ps->buf[i] != '\t' && ps->buf[i] != '\n') blank = false;
    if (blank) {
      ps->blen = 0;
      return;
    }
    LayoutItem* c = add(ps, IT_CELL);
    BoxAttrs* ba = (BoxAttrs*)zone_calloc(ps->zone, 1, sizeof(BoxAttrs));
    if (!ba) set_oom(ps);
    if (c) {
      c->amount = 1;
      c->data = ba;
      if (ba) ba->cell_pad = 1;
      c->style = bsid(ps, kNoBg, lv->cs.text_align, 0, 1);
    }
    // While this is set, further text of the table skips this branch and joins the same cell.
    // close_top emits the matching IT_CELL_END and resets the flag.
    lv->anon_cell = 1;
    margin_clear(ps);
    ps->line_start = 1;
  }
  const bool in_flex = lv->box_kind == BK_FLEX;
  // Text directly in a flex container becomes a cell of its own on each flush, closed again at the
  // end of this function. In a grid, grid_cell has to run first, because it may end the row and
  // start another before the cell is added.
  if (in_flex) {
    const int span = grid_cell(ps, lv, 1);
    LayoutItem* c = add(ps, IT_CELL);
    if (c) c->amount = (uint16_t)span;
  }
  pending_break(ps);
  LayoutItem* it = add(ps, IT_TEXT);
  if (it) {
    char* copy = (char*)zone_alloc(ps->zone, (uint64_t)ps->blen + 1);
    if (!copy) {
      set_oom(ps);
      // The item is already in the list at this point, so it is turned into a break rather than
      // left as a text item without data.
      it->kind = IT_BREAK;
    } else {
      memcpy(copy, ps->buf, (size_t)ps->blen);
      copy[ps->blen] = 0;
      it->data = copy;
      it->amount = (uint16_t)ps->blen;
      it->flags = style_bits(&lv->cs, lv->link);
      InlineDec dec;
      inline_dec(ps, &dec);
      it->style = tsid_d(ps, &lv->cs, &dec);
      it->link = lv->link;
    }
  }
  ps->m_content = 1;
  ps->blen = 0;
  if (in_flex) {
    add(ps, IT_CELL_END);
    margin_clear(ps);
  }
}

// ---------------------------------------------------------------------------------------------------------------
// Vertical margins.

void pending_break(ParseState* ps) {
  // Turns the waiting margin into a gap, to be called before an item is added. Margins of 16, 10
  // and -4 are held as m_pos 16 and m_neg -4 and give a gap with amount 16 and flags 4. The last
  // line clears the margin on every path, so it is used once.
  if (ps->m_pending && (ps->m_content || (ps->m_top && ps->m_pos >= 1))) {
    int style = (ps->m_separate && !ps->m_content && ps->m_pos >= 1 && ps->m_neg >= 0) ? 3 : 0;
    add_gap(ps, ps->m_pos > 0 ? ps->m_pos : 0, ps->m_neg < 0 ? -ps->m_neg : 0, style);
    ps->m_top = ps->m_separate = 0;
  } else if (!ps->m_pending && ps->m_content) {
    ps->m_top = ps->m_separate = 0;
  } else if (ps->m_pending && !ps->m_content && !ps->m_top) {
    if (ps->m_pos >= 1) {
      // A first child's margin merges into the gap in front of its parent's block start.
      Document* d = ps->doc;
      for (int i = ps->depth; i >= 1; i--) {
        ParseLevel* lv = &ps->lv[i];
        // Looks for the open block whose start is the last item, which means that nothing has been
        // emitted inside it yet. Top padding or a top border separates the margin from the gap
        // outside, so no merge happens then.
        if (!lv->block_item || lv->block_item != d->last) continue;
        if (lv->cs.padding_top <= 0 && lv->cs.border_w[0] == 0) {
          LayoutItem* b = lv->before_block;
          if (b && b->kind == IT_GAP && (b->style == 0 || b->style == 1)) {
            // The larger margin wins instead of the sum: with a gap of 10, a child margin of 24
            // makes it 24, while one of 8 leaves it at 10.
            if (ps->m_pos > b->amount) b->amount = (uint16_t)(ps->m_pos > 65535 ? 65535 : ps->m_pos);
          } else if (b && b->next == lv->block_item && !ps->oom) {
            // With no gap to widen, one is linked in between b and the block start. This bypasses
            // add, so n_items is counted here; d->last stays right because the block start is
            // still the last item. before_block moves on, so that a later merge finds the new gap.
            LayoutItem* g = (LayoutItem*)zone_calloc(ps->zone, 1, sizeof(LayoutItem));
            if (g) {
              g->kind = IT_GAP;
              g->amount = (uint16_t)(ps->m_pos > 65535 ? 65535 : ps->m_pos);
              g->indent = b->indent;
              g->path = b->path;
              g->next = b->next;
              b->next = g;
              lv->before_block = g;
              d->n_items++;
            } else {
              set_oom(ps);
            }
          }
        }
        break;
      }
      // No box starts right before: the margin meets the gap that ends the list (the body's top margin).
      LayoutItem* g = d->last;
      bool merged = false;
      for (int i = ps->depth; i >= 1; i--)
        if (ps->lv[i].block_item && ps->lv[i].block_item == g) merged = true;
      if (!merged && g && g->kind == IT_GAP && (g->style == 0 || g->style == 1) && ps->m_pos > g->amount)
        g->amount = (uint16_t)(ps->m_pos > 65535 ? 65535 : ps->m_pos);
    } else {
      ps->m_top = ps->m_separate = 0;
    }
  }
  margin_clear(ps);
}

// A positive margin left at the end of a cell stays inside the cell as a gap. Clearing it
// afterwards keeps it from leaking into what follows the cell.
void cell_tail_gap(ParseState* ps) {
  if (ps->m_pending && ps->m_pos > 0 && ps->m_content) add_gap(ps, ps->m_pos, 0, 0);
  margin_clear(ps);
}

void block_end(ParseState* ps, ParseLevel* lv) {
  flush(ps);
  if (empty_slot(ps, lv)) {
    ps->space_pending = 0;
    ps->line_start = 1;
    return;
  }
  const ComputedStyle* cs = &lv->cs;
  // A bottom border without padding holds the last child's margin inside the box. m_content is
  // forced on because pending_break would not emit the gap for an empty block; m_pending is then
  // set again with both amounts at 0.
  if (lv->has_block && cs->border_w[2] && cs->padding_bottom <= 0 && ps->m_pending) {
    ps->m_content = 1;
    pending_break(ps);
    ps->m_pending = 1;
  }
  if (lv->bottom_gap && ps->m_pending && ps->m_pos > 0 && ps->m_neg >= 0) {
    add_gap(ps, ps->m_pos, 0, 2);
    margin_clear(ps);
  }
  if (cs->padding_bottom > 0 && !cs->float_side) {
    pending_break(ps);
    add_gap(ps, cs->padding_bottom, 0, 2);
  }
  if (lv->has_block) {
    pending_break(ps);
    add(ps, IT_BLOCK_END);
    // A block with a height, padding or border of its own takes up room even when empty, so
    // margins after it no longer count as leading ones.
    if (!ps->m_content && (cs->height_px > 0 || cs->padding_top > 0 || cs->padding_bottom > 0 || cs->border_w[0] ||
                           cs->border_w[2]))
      ps->m_content = 1;
  }
  if (lv->bottom_gap == 2 && cs->margin_bottom > 0) {
    add_gap(ps, cs->margin_bottom, 0, 2);
    ps->m_pending = 1;
    ps->m_pos = ps->m_neg = 0;
  } else {
    // The element's bottom margin is not emitted but merged with what is still waiting: a waiting
    // 20 and an own margin of 12 leave 20, and an own margin of -5 goes to m_neg.
    ps->m_pending = 1;
    if (cs->margin_bottom > ps->m_pos) ps->m_pos = cs->margin_bottom;
    if (cs->margin_bottom < ps->m_neg) ps->m_neg = cs->margin_bottom;
  }
  ps->space_pending = 0;
  ps->line_start = 1;
}

// ---------------------------------------------------------------------------------------------------------------
// Closing.

void handle_close(ParseState* ps, const char* name) {
  if (is(name, "html") || is(name, "body")) return;
  if (is(name, "br")) {
    line_break(ps);
    return;
  }
  // End tags of elements that were too deep to be pushed close nothing that was pushed.
  if (ps->overflow_depth > 0) {
    // The hashes of the first 64 unpushed elements are searched from the inside out, and a match
    // drops that element with all inside it. With div, span and b recorded, an end tag for span
    // sets the depth to 1 and leaves only div. Beyond 64 there is just a count to lower.
    const uint32_t h = name_hash(name);
    for (int i = (ps->overflow_depth < 64 ? ps->overflow_depth : 64) - 1; i >= 0; i--)
      if (ps->ovf_names[i] == h) {
        ps->overflow_depth = i;
        return;
      }
    if (ps->overflow_depth > 64) {
      ps->overflow_depth--;
      return;
    }
  }
  const char* barrier;
  // The barrier bounds the search of find_open: a table part is looked up within its own table,
  // and an ordinary end tag inside a cell cannot close an element around the table. Only table and
  // form are searched without a bound.
  if (in_list(name, "td th tr tbody thead tfoot caption")) barrier = "table";
  else if (is(name, "table") || is(name, "form")) barrier = nullptr;
  else barrier = "td th";
  int d = find_open(ps, name, barrier);
  if (d >= 1) close_to(ps, d);
}

void close_to(ParseState* ps, int depth) {
  // Level 0 stays open whatever depth is asked for, so a depth of 1 or less closes every element.
  if (depth < 1) depth = 1;
  // What was too deep to be pushed lay inside the levels that close.
  if (ps->depth >= depth) ps->overflow_depth = 0;
  while (ps->depth >= depth && ps->depth > 0) close_top(ps);
}

namespace {

// Table rows are levels of their own and were ended when they closed. The last row of a flex
// container has no level, so it is ended here, ahead of the container.
void end_container(ParseState* ps, ParseLevel* lv) {
  if (lv->box_kind == BK_TABLE) {
    add(ps, IT_CONTAINER_END);
  } else if (lv->box_kind == BK_FLEX) {
    // A rebuilt grid ends its own rows.
    if (lv->cs.is_grid) {
      grid_flow_col(ps, lv);
      lv->grid_rebuild = grid_rebuild(ps, lv);
    }
    if (!lv->grid_rebuild) add(ps, IT_ROW_END);
    add(ps, IT_CONTAINER_END);
  }
}

}  // namespace

// Closes the innermost level. Generated content and buffered text have to come out while the level
// is still on the stack, since they take their style from it; only then do the end items follow,
// inner before outer. The depth drops last because the helpers work on the current level.
void close_top(ParseState* ps) {
  if (ps->depth <= 0) return;
  ParseLevel* lv = top(ps);
  ParseLevel* parent = &ps->lv[ps->depth - 1];
  const ComputedStyle* cs = &lv->cs;
  ps->pending_path = nullptr;
  // 2. The children mark of the block's style.
  // Only a block that centres its children (a row of wrapping flex items centring them) is marked: layout
  // centres the lines of a marked block.
  if (lv->has_block && lv->block_item && !ps->oom && wrap_row(cs) && cs->justify == 1 &&
      (lv->visible_kids == 1 || (lv->visible_kids > 1 && cs->gap_col <= 0))) {
    LayoutItem* b = lv->block_item;
    if (b->style < ps->doc->n_bs) {
      // The style is copied and registered under an id again. Changing the entry in place would
      // also change any other item that uses the same id.
      BlockStyle s = ps->doc->bs[b->style];
      s.kids = lv->visible_kids == 1 ? 1 : 2;
      b->style = bsid_full(ps, &s);
    }
  }
  // 3. Float records of this depth and deeper.
  while (ps->n_floats > 0 && ps->floats[ps->n_floats - 1].depth >= ps->depth) ps->n_floats--;
  // 4. A positioned child that covers its parent gives the parent's later children its background.
  if (ps->depth >= 2 && cs->pos_kind && cs->bg != kNoBg && !(cs->bg >> 24) && cs->display != 3 && !cs->hidden &&
      !cs->pos_pct_bits && (cs->pos_top == -32000 || cs->pos_top == 0)) {
    bool horiz = (cs->pos_left == -32000 && cs->width_pct == 100) ||
                 (cs->pos_left == 0 && (cs->pos_right == 0 || cs->width_pct == 100));
    bool vert = (cs->pos_top == 0 && cs->pos_bottom == 0) || cs->height_pct == 100;
    if (horiz && vert) {
      parent->kid_bg_on = 1;
      parent->kid_bg = cs->bg;
    }
  }
  // 5. ::after.
  if (lv->after_cs) pseudo_elem(ps, lv->after_cs, lv->after_text);
  else if (lv->after_text) put_utf8(ps, lv->after_text);
  lv = top(ps);
  // 6. Flush; the right margin and padding of an inline element as space.
  flush(ps);
  if (cs->display == 0 && !lv->has_block && !lv->iblock && !lv->float_box && cs->margin_lr_sum >= 1 &&
      cs->margin_lr_sum <= 99 && !ps->line_start)
    hspace_inline(ps, cs->margin_lr_sum);
  // 7. Labels, page-menu openers.
  if (lv->label_owner) ps->label_no = 0;
  // A menu opener that produced no text, image or field after its menu item gets a "v", so that
  // something visible is left to open the menu with.
  if (lv->menu_owner && lv->menu_item) {
    bool shown = false;
    for (LayoutItem* it = lv->menu_item->next; it; it = it->next)
      if (it->kind == IT_TEXT || it->kind == IT_IMAGE || it->kind == IT_FIELD) shown = true;
    if (!shown) {
      put_str(ps, "v");
      flush(ps);
    }
  }
  // 8. An open anonymous table cell.
  if (lv->anon_cell) {
    add(ps, IT_CELL_END);
    lv->anon_cell = 0;
    margin_clear(ps);
  }
  // 9. CSS order among the children; a grid places its reordered cells again.
  order_apply(ps, lv);
  if (lv->order_nonzero && lv->box_kind == BK_FLEX && lv->cs.is_grid && lv->grid_cols > 1) lv->grid_explicit = 1;
  // 11. Clear after the element.
  if (lv->clear_after) {
    bool own_box = lv->has_block || lv->float_box || lv->box_kind || lv->grid_item || lv->iblock || lv->after_text;
    // An element without a box of its own cannot carry the clear, so it passes to the nearest
    // ancestor that has one, or to level 1 at the latest.
    if (!own_box && ps->depth > 1) {
      for (int d = ps->depth - 1; d >= 1; d--) {
        ParseLevel* p = &ps->lv[d];
        if (p->has_block || p->float_box || p->box_kind || p->grid_item || p->iblock || d == 1) {
          p->clear_after = 1;
          break;
        }
      }
    } else {
      LayoutItem* c = add(ps, IT_CLEAR);
      if (c) c->amount = 3;
    }
  }
  // 12. What the level opened.
  if (lv->float_box) {
    if (ps->m_pending && ps->m_content && !cs->border_w[2] && cs->padding_bottom <= 0)
      add_gap(ps, ps->m_pos > 0 ? ps->m_pos : 0, 0, 0);
    margin_clear(ps);
    if (lv->box_kind == BK_TABLE || lv->box_kind == BK_FLEX) {
      end_container(ps, lv);
      ps->n_containers--;
    }
    add(ps, IT_BOX_END);
    ps->m_content = 1;
    ps->line_start = lv->saved_line_start;
  } else if (lv->iblock) {
    margin_clear(ps);
    if (cs->padding_bottom >= 1 && cs->padding_bottom <= 399 && lv->box_kind != BK_FLEX) {
      flush(ps);
      add_gap(ps, cs->padding_bottom, 0, 2);
    }
    if (lv->box_kind == BK_TABLE || lv->box_kind == BK_FLEX) {
      end_container(ps, lv);
      ps->n_containers--;
    }
    add(ps, IT_IBLOCK_END);
    ps->m_content = 1;
    if (lv->from_block) {
      // A block shrunk to an inline-block keeps a line of its own, except as an item of a flex row, whose
      // items share their line.
      if (!(parent->cs.flex_item_fix && !parent->cs.flex_column)) ps->m_pending = 1;
      ps->line_start = 1;
    }
  } else if (lv->box_kind == BK_TABLE) {
    margin_clear(ps);
    add(ps, IT_CONTAINER_END);
    ps->n_containers--;
    if (lv->iblock_table) {
      add(ps, IT_IBLOCK_END);
      ps->m_pending = 1;
    }
    ps->m_content = 1;
    block_end(ps, lv);
  } else if (lv->box_kind == BK_ROW) {
    add(ps, IT_ROW_END);
  } else if (lv->box_kind == BK_CELL) {
    if (!css_quirks) cell_tail_gap(ps);
    margin_clear(ps);
    add(ps, IT_CELL_END);
    ps->m_content = 1;
  } else if (lv->contents_of) {
    parent->grid_cursor = lv->grid_cursor;  // the container's own level goes on placing from here
  } else if (lv->box_kind == BK_FLEX) {
    margin_clear(ps);
    end_container(ps, lv);
    ps->m_content = 1;
    ps->n_containers--;
    if (lv->closes_block) block_end(ps, lv);
  } else if (lv->closes_block) {
    block_end(ps, lv);
  }
  // 13. An inline-block is inline content: a blank after it still separates it from the next word.
  if (lv->closes_block || lv->float_box || lv->box_kind || (lv->iblock && lv->from_block)) ps->line_start = 1;
  else if (lv->iblock) ps->line_start = 0;
  if (lv->form_owner) ps->cur_form = nullptr;
  // A cell that wraps this element may belong to the parent. Level 0 is never closed by close_top,
  // so its cell is ended at once; any other parent gets anon_cell and ends the cell when it
  // closes.
  if (lv->wrap_cell_end) {
    flush(ps);
    if (ps->depth - 1 == 0) add(ps, IT_CELL_END);
    else parent->anon_cell = 1;
  }
  if (lv->grid_item) {
    cell_tail_gap(ps);
    add(ps, IT_CELL_END);
    ps->m_content = 1;
    margin_clear(ps);
  }
  if (lv->fold1) {
    flush(ps);
    LayoutItem* f = add(ps, IT_FOLD_END);
    if (f) f->amount = (uint16_t)(lv->fold1 - 1);
  }
  // 14. The parent notes this child's stretch for its order.
  order_close(ps, parent, cs->order);
  // 15. Images inside a positioned box at the parent's corner: the parent's later runs get no text background.
  if (cs->pos_kind && cs->pos_left == 0 && cs->pos_top == 0 && (int)ps->doc->n_images > lv->n_images_open)
    parent->cs.paint_flag = 1;
  ps->depth--;
}

// ---------------------------------------------------------------------------------------------------------------
// Small emitters.

int grid_cell(ParseState* ps, ParseLevel* lv, int span) {
  // Reserves span columns and returns the span after clamping. With 3 columns, the cursor at 2 and
  // a span of 2, the cell does not fit: the cursor moves to 3, a new row starts, the cursor ends
  // at 5 and 2 is returned. Zero columns means no grid, and nothing is counted.
  const int cols = lv->grid_cols;
  if (!cols) return 1;
  if (span < 1) span = 1;
  if (span > cols) span = cols;
  if (span > 254) span = 254;
  int in_row = lv->grid_cursor % cols;
  if (in_row && in_row + span > cols) lv->grid_cursor = (int16_t)(lv->grid_cursor + cols - in_row);
  if (lv->grid_cursor && lv->grid_cursor % cols == 0) {
    add(ps, IT_ROW_END);
    add(ps, IT_ROW);
  }
  lv->grid_cursor = (int16_t)(lv->grid_cursor + span);
  return span;
}

// Makes horizontal space out of an empty inline-block whose only content is its width.
void hspace(ParseState* ps, int width) {
  flush(ps);
  BoxAttrs* ba = (BoxAttrs*)zone_calloc(ps->zone, 1, sizeof(BoxAttrs));
  if (!ba) {
    set_oom(ps);
    return;
  }
  ba->w = (int16_t)width;
  pending_break(ps);
  LayoutItem* s = add(ps, IT_IBLOCK);
  if (s) {
    s->data = ba;
    s->style = bsid(ps, kNoBg, 0, 0, 1);
  }
  add(ps, IT_IBLOCK_END);
  ps->space_pending = 0;
}

// The padding or margin of an inline box as space: a blank pending before it belongs to the text outside the
// box ("on <code>" keeps its blank before the box), and a blank right after it collapses into that one.
void hspace_inline(ParseState* ps, int width) {
  // The blank is read before hspace runs, since hspace clears space_pending. blank_kept then tells
  // put_char not to write a second one.
  const bool blank = ps->space_pending && !ps->line_start;
  if (blank) raw_byte(ps, ' ');
  hspace(ps, width);
  ps->blank_kept = blank;
}

void put_anchor(ParseState* ps) {
  if (!ps->anchor) return;
  pending_break(ps);
  LayoutItem* a = add(ps, IT_ANCHOR);
  if (a) {
    a->data = (void*)ps->anchor;
    a->style = ps->anchor_target;
  }
  ps->anchor = nullptr;
  ps->anchor_target = 0;
}

void put_before(ParseState* ps) {
  ComputedStyle* cs = ps->before_cs;
  const char* text = ps->before_text;
  // Both fields are cleared before use, so the content is spent even if pseudo_elem returns early.
  ps->before_cs = nullptr;
  ps->before_text = nullptr;
  if (cs) {
    pseudo_elem(ps, cs, text);
    const ParseLevel* lv = top(ps);
    if ((lv->iblock || lv->float_box) && !lv->cs.flex_column && lv->cs.gap_col > 0) hspace(ps, lv->cs.gap_col);
  } else if (text) {
    put_utf8(ps, text);
  }
}

// Opens the pseudo element as a made-up span through handle_open, which finds its style in
// ps->pseudo_cs. That pointer refers to a local copy, so the former value must be back before
// returning. If no level was pushed, there is nothing to fill or close.
void pseudo_elem(ParseState* ps, ComputedStyle* cs, const char* content) {
  if (!cs || ps->oom) return;
  if (cs->hidden && !cs->display && cs->bg == kNoBg && !cs->bg_image) return;
  ComputedStyle copy = *cs;
  // A missing width is derived from the height: 40 high with an aspect_pct of 50 gives 40 * 100 /
  // 50 = 80.
  if (copy.height_px > 0 && !copy.width_px && !copy.width_pct && copy.aspect_pct >= 20)
    copy.width_px = (int16_t)(copy.height_px * 100 / copy.aspect_pct);
  HtmlToken t;
  memset(&t, 0, sizeof t);
  snprintf(t.name, sizeof t.name, "span");
  const int depth = ps->depth;
  ComputedStyle* saved = ps->pseudo_cs;
  ps->pseudo_cs = &copy;
  handle_open(ps, &t, ps->src_end, ps->src_end);
  ps->pseudo_cs = saved;
  if (ps->depth <= depth) return;
  if ((!content || !content[0]) && (cs->bg_image || cs->mask_image))
    bg_icon(ps, &top(ps)->cs, ps->depth >= 1 ? ps->lv[ps->depth - 1].link : nullptr);
  if (content) put_utf8(ps, content);
  flush(ps);
  close_to(ps, depth + 1);
}

// ---------------------------------------------------------------------------------------------------------------
// Text between tags.

namespace {

struct Liga {
  const char* name;
  const char* text;
};
// Icon fonts draw a whole word as one picture. These words are replaced by a character that an
// ordinary font has.
constexpr Liga kLiga[] = {
    {"arrow_drop_down", "v"},      {"expand_more", "v"},         {"keyboard_arrow_down", "v"},
    {"arrow_drop_up", "^"},        {"expand_less", "^"},         {"keyboard_arrow_up", "^"},
    {"navigate_next", ">"},        {"chevron_right", ">"},       {"keyboard_arrow_right", ">"},
    {"arrow_forward_ios", ">"},    {"arrow_forward", ">"},       {"east", ">"},
    {"navigate_before", "<"},      {"chevron_left", "<"},        {"keyboard_arrow_left", "<"},
    {"arrow_back_ios", "<"},       {"arrow_back", "<"},          {"west", "<"},
    {"close", "\xc3\x97"},         {"clear", "\xc3\x97"},        {"menu", "="},
    {"add", "+"},                  {"remove", "-"},              {"more_horiz", "..."},
    {"more_vert", ":"},            {"check", "v"},               {"done", "v"},
};

}  // namespace

void text_run(ParseState* ps, const char* s, const char* e) {
  if (s >= e) return;
  const ComputedStyle* cs = &top(ps)->cs;
  if (cs->text_indent_flag || cs->font_zero) return;
  // White space between the children of such an element must not become a text item, which flush
  // would turn into a cell in a flex container.
  if ((cs->display == 8 || cs->flex_item_fix || cs->inline_level || cs->is_grid) && !text_nonspace(s, e)) return;
  if (cs->icon_font) {
    const char* a = s;
    const char* b = e;
    while (a < b && html_space((unsigned char)*a)) a++;
    while (b > a && html_space((unsigned char)b[-1])) b--;
    size_t n = (size_t)(b - a);
    // Only 2 to 39 lower-case letters, digits or underscores count as an icon name. A name missing
    // from the table becomes a no-break space, which put_char does not collapse, so the icon's
    // word never shows as text.
    bool word = n >= 2 && n <= 39;
    for (const char* p = a; p < b && word; p++)
      if (!((*p >= 'a' && *p <= 'z') || (*p >= '0' && *p <= '9') || *p == '_')) word = false;
    if (word) {
      const char* rep = "\xc2\xa0";
      for (const Liga& l : kLiga)
        if (strlen(l.name) == n && !memcmp(l.name, a, n)) rep = l.text;
      put_utf8(ps, rep);
      return;
    }
  }
  const char* p = s;
  while (p < e && !ps->oom) {
    size_t used;
    uint32_t cp;
    // When entity returns 0 the ampersand is decoded like any other character, so a stray "&"
    // stays in the text.
    if (*p == '&' && (cp = entity(p, e, &used)) != 0) {
      p += used;
    } else {
      cp = cs_next(ps->charset, &p, e);
    }
    put_char(ps, cp);
  }
}
