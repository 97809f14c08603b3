// Forms: submitting by GET or POST with the urlencoded form of HTML forms, handing submits and changes to the
// page's scripts first, label clicks, and the kept-source rewrite that lets a re-parse show a control's state.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "base/charset.h"
#include "base/url.h"
#include "base/zone.h"
#include "browser/browser.h"
#include "engine/html.h"
#include "net/http.h"

namespace {

// An address holds the action, a question mark, the query and the terminator: with the longest
// action, 1535 characters, a GET query may have up to 4095.
constexpr uint64_t kAddrCap = 5632;
constexpr size_t kActionMax = 1535;

bool starts(const char* s, const char* p) { return strncmp(s, p, strlen(p)) == 0; }

bool plain_byte(uint8_t b) {
  return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '*' || b == '-' ||
         b == '.' || b == '_';
}

// The UTF-8 form of one display-charset byte; its length.
int to_utf8(uint8_t b, int latin2, uint8_t out[4]) {
  // The byte is handed to the decoder as a text of length one, so c must stay alive until cs_next
  // has read it through p.
  const char c = char(b);
  const char* p = &c;
  return cs_utf8(cs_next(latin2 ? CS_LATIN2 : CS_LATIN1, &p, &c + 1), reinterpret_cast<char*>(out));
}

// Appends one or three characters at *n and moves *n past them. It writes no terminator and checks
// no room, so the caller must have three characters free.
void escape_into(char* out, uint8_t* n, uint8_t b) {
  static const char kHex[] = "0123456789ABCDEF";
  if (plain_byte(b)) {
    out[(*n)++] = char(b);
  } else if (b == ' ') {
    out[(*n)++] = '+';
  } else {
    out[(*n)++] = '%';
    out[(*n)++] = kHex[b >> 4];
    out[(*n)++] = kHex[b & 15];
  }
}

// What each byte becomes in a query: itself escaped, or the escaped UTF-8 of a Latin-1 or Latin-2 character.
struct Escapes {
  // Nine characters hold three escaped bytes of three characters each. That leaves no place for a
  // terminator, so an entry is read by its len, not as a C string.
  char text[256][9];
  uint8_t len[256];
};

// Builds each table on first use and keeps it. Table 0 escapes the raw byte, whatever latin2 says;
// tables 1 and 2 go through UTF-8 from Latin-1 and Latin-2. The Latin-1 byte 0xE9 is "%E9" in
// table 0 and "%C3%A9" in table 1.
const Escapes& escapes(int utf8, int latin2) {
  static Escapes tables[3];
  static bool built[3];
  const int k = utf8 ? (latin2 ? 2 : 1) : 0;
  if (!built[k]) {
    for (int b = 0; b < 256; b++) {
      uint8_t n = 0;
      if (k && b >= 0x80) {
        uint8_t u[4];
        const int w = to_utf8(uint8_t(b), latin2, u);
        for (int i = 0; i < w; i++) escape_into(tables[k].text[b], &n, u[i]);
      } else {
        escape_into(tables[k].text[b], &n, uint8_t(b));
      }
      tables[k].len[b] = n;
    }
    built[k] = true;
  }
  return tables[k];
}

// What q_text adds for text, exactly, so that the query is sized to hold it whole.
uint64_t text_len(const char* text, int utf8, int latin2) {
  const Escapes& e = escapes(utf8, latin2);
  uint64_t n = 0;
  for (const uint8_t* p = reinterpret_cast<const uint8_t*>(text); *p; p++) {
    if (*p == '\r' || *p == '\n') {
      // A line break is sent as "%0D%0A", six characters, and a CR LF pair counts once; this must
      // stay in step with q_text.
      n += 6;
      if (*p == '\r' && p[1] == '\n') p++;
    } else {
      n += e.len[*p];
    }
  }
  return n;
}

// The value a field sends, or null when it sends nothing.
const char* field_value(const FormField* f, const FormField* submitter) {
  switch (f->type) {
    case FT_TEXT:
    case FT_PASSWORD:
    case FT_HIDDEN:
    case FT_TEXTAREA:
    case FT_RANGE: return f->value ? f->value : "";
    // Of the submit buttons, the one that was pressed alone sends its value.
    case FT_SUBMIT: return f == submitter ? (f->value ? f->value : "") : nullptr;
    case FT_CHECKBOX:
    case FT_RADIO: return f->checked ? (f->value ? f->value : "") : nullptr;
    case FT_SELECT:
      // A list without a valid choice sends nothing at all, unlike an empty value, which still
      // sends its name and an equals sign.
      if (f->n_opts <= 0 || !f->opt_values || f->sel < 0 || f->sel >= f->n_opts) return nullptr;
      return f->opt_values[f->sel] ? f->opt_values[f->sel] : "";
    default: return nullptr;
  }
}

// The query of a form, exactly large enough for its pairs; null when the zone has no room.
char* build_query(Browser* br, Zone* zone, const Document* d, const Form* form, const FormField* submitter,
                  uint64_t* len) {
  // Two passes over the fields: the first measures, the second writes. Both must skip the same
  // fields, or the size no longer fits the text.
  const int utf8 = d->utf8 ? 1 : 0, latin2 = br->latin2;
  uint64_t need = 0;
  for (const FormField* f = d->fields; f; f = f->next) {
    if (f->form != form || !f->name || !f->name[0]) continue;
    const char* v = field_value(f, submitter);
    if (v) need += 2 + text_len(f->name, utf8, latin2) + text_len(v, utf8, latin2);
  }
  QueryBuf q{};
  // The two extra characters per pair are '=' and '&'. The 8 on top keep the room checks of q_byte
  // and q_text, which ask for a few spare bytes, from dropping the last characters. For "a=1&b=2"
  // need is 8, cap is 16 and len ends at 7.
  q.cap = need + 8;
  q.text = static_cast<char*>(zone_alloc(zone, q.cap));
  if (!q.text) return nullptr;
  q.text[0] = 0;
  for (const FormField* f = d->fields; f; f = f->next) {
    if (f->form != form) continue;
    const char* v = field_value(f, submitter);
    // Fields without a name need no test here, because q_pair ignores them.
    if (v) q_pair(&q, f->name, v, utf8, latin2);
  }
  *len = q.len;
  return q.text;
}

// Gives the position in the document's field list, or -1 for a null or unknown field; field_at
// turns that -1 back into null.
int field_index(const Document* d, const FormField* field) {
  int i = 0;
  for (const FormField* f = d ? d->fields : nullptr; f; f = f->next, i++)
    if (f == field) return i;
  return -1;
}

FormField* field_at(const Document* d, int index) {
  FormField* f = d && index >= 0 ? d->fields : nullptr;
  for (int i = 0; f && i < index; i++) f = f->next;
  return f;
}

bool has_scripts(const Browser* br, const Tab* tab) { return tab->session && br->hooks.js_event; }

// An attribute of the exact form name="value" at p.
bool attr_at(const char* p, const char* end, const char* name, const char* value) {
  const size_t nl = strlen(name), vl = strlen(value);
  // The 3 stands for the equals sign and two quotes: name="q" takes 4 + 1 + 3 = 8 bytes. Testing
  // the length first keeps the comparisons below from reading past end.
  if (uint64_t(end - p) < nl + vl + 3) return false;
  return memcmp(p, name, nl) == 0 && p[nl] == '=' && p[nl + 1] == '"' && memcmp(p + nl + 2, value, vl) == 0 &&
         p[nl + 2 + vl] == '"';
}

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

void q_byte(QueryBuf* q, uint8_t b) {
  // An escape takes up to three characters and the terminator one more. A byte that might not fit
  // is dropped whole, so the query never ends in half an escape.
  if (q->len + 4 >= q->cap) return;
  uint8_t n = 0;
  escape_into(q->text + q->len, &n, b);
  q->len += n;
  q->text[q->len] = 0;
}

void q_text(QueryBuf* q, const char* text, int utf8, int latin2) {
  const Escapes& e = escapes(utf8, latin2);
  for (const uint8_t* p = reinterpret_cast<const uint8_t*>(text); *p; p++) {
    if (*p == '\r' || *p == '\n') {
      // Line breaks go as CR LF, the form servers parse text areas in.
      q_byte(q, '\r');
      q_byte(q, '\n');
      if (*p == '\r' && p[1] == '\n') p++;
    } else if (q->len + e.len[*p] + 3 < q->cap) {
      // The copy leaves the text unterminated; the last line of the function closes it, while
      // q_byte closes its own.
      memcpy(q->text + q->len, e.text[*p], e.len[*p]);
      q->len += e.len[*p];
    } else if (utf8 && *p >= 0x80) {
      // Near the end: byte by byte, as far as they fit.
      uint8_t u[4];
      const int k = to_utf8(*p, latin2, u);
      for (int i = 0; i < k; i++) q_byte(q, u[i]);
    } else {
      q_byte(q, *p);
    }
  }
  // With a capacity of zero there is no byte to write the terminator into.
  if (q->cap) q->text[q->len] = 0;
}

void q_pair(QueryBuf* q, const char* name, const char* value, int utf8, int latin2) {
  if (!name || !name[0]) return;
  // The ampersand goes before every pair but the first, so the query neither starts nor ends with
  // one.
  if (q->len && q->len + 1 < q->cap) {
    q->text[q->len++] = '&';
    q->text[q->len] = 0;
  }
  q_text(q, name, utf8, latin2);
  if (q->len + 1 < q->cap) {
    q->text[q->len++] = '=';
    q->text[q->len] = 0;
  }
  q_text(q, value ? value : "", utf8, latin2);
}

// Text that is pure ASCII comes back as the same pointer, not a copy, so the caller must neither
// free the result nor write to it as if it were its own. Other text is converted into a block of
// the browser's zone; null means no text or no room.
char* js_val_u8(Browser* br, const char* text, int latin2) {
  if (!text) return nullptr;
  size_t n = 0;
  bool high = false;
  for (const uint8_t* p = reinterpret_cast<const uint8_t*>(text); *p; p++, n++) high |= *p >= 0x80;
  if (!high) return const_cast<char*>(text);
  // Room for three UTF-8 bytes per input byte, plus the terminator.
  char* out = static_cast<char*>(zone_alloc(br->zone, 3 * uint64_t(n) + 1));
  if (!out) return nullptr;
  size_t k = 0;
  for (const uint8_t* p = reinterpret_cast<const uint8_t*>(text); *p; p++) {
    if (*p < 0x80) {
      out[k++] = char(*p);
      continue;
    }
    uint8_t u[4];
    const int w = to_utf8(*p, latin2, u);
    for (int i = 0; i < w; i++) out[k++] = char(u[i]);
  }
  out[k] = 0;
  return out;
}

void br_field_set(FormField* field, const char* text) {
  if (!field || !field->value || field->cap < 1 || !text) return;
  // cap counts the terminator, so at most cap - 1 bytes are kept. text must not point into the
  // field's own value, since snprintf may not copy between overlapping buffers.
  snprintf(field->value, size_t(field->cap), "%s", text);
}

// Event numbers start at 1; zero means none and finds no form.
Form* form_by_ev(Tab* tab, int number) {
  if (!tab || !tab->doc || number <= 0) return nullptr;
  for (Form* f = tab->doc->forms; f; f = f->next)
    if (f->ev == number) return f;
  return nullptr;
}

// Returns the first value of that name as a malloc'ed string the caller must free, or null if it
// is absent or memory runs out. An empty value gives an empty string. The name is compared as it
// is spelled in the query, without decoding.
char* form_val(const char* query, const char* name) {
  if (!query || !name || !name[0]) return nullptr;
  const size_t nl = strlen(name);
  for (const char* p = query; *p;) {
    const char* amp = strchr(p, '&');
    const char* end = amp ? amp : p + strlen(p);
    // The pair must be longer than the name, so that p[nl] lies inside it. In "ab=1&a=x+y" the
    // name "a" fails on the first pair, where 'b' follows it, and the second gives "x y".
    if (size_t(end - p) > nl && strncmp(p, name, nl) == 0 && p[nl] == '=') {
      const size_t vl = size_t(end - p) - nl - 1;
      char* v = static_cast<char*>(malloc(vl + 1));
      if (!v) return nullptr;
      memcpy(v, p + nl + 1, vl);
      v[vl] = 0;
      // Plus signs become spaces before the percent decoding; the other way round, a real plus
      // sent as "%2B" would turn into a space too.
      for (char* c = v; *c; c++)
        if (*c == '+') *c = ' ';
      pct_decode(v);
      return v;
    }
    if (!amp) break;
    p = amp + 1;
  }
  return nullptr;
}

int submit_plain(Browser* br, Tab* tab, Form* form, FormField* submitter) {
  // A form without an address (the page named one it may not go to) sends nothing.
  if (!br || !tab || !form || !tab->doc || !form->action || !form->action[0]) return 0;
  Document* d = tab->doc;
  // The query has a zone of its own: a text area's values can outgrow the interface zone.
  Zone* job = zone_create("formularz", 0);
  // The address lies in the browser's zone, not in job, so each way out has to free it separately.
  char* addr = job ? static_cast<char*>(zone_alloc(br->zone, kAddrCap)) : nullptr;
  uint64_t qlen = 0;
  char* query = addr ? build_query(br, job, d, form, submitter, &qlen) : nullptr;
  if (!query) {
    zone_free(addr);
    if (job) zone_destroy(job);
    status(br, "Za malo pamieci", nullptr);
    return 0;
  }
  snprintf(addr, kAddrCap, "%.*s", int(kActionMax), form->action ? form->action : "");
  if (char* hash = strchr(addr, '#')) *hash = 0;
  if (!form->post) {
    if (char* q = strchr(addr, '?')) *q = 0;
    const size_t al = strlen(addr);
    if (al + 1 + qlen >= kAddrCap) {
      // A cut query would send other values than the user's.
      zone_free(addr);
      zone_destroy(job);
      status(br, "Adres za dlugi", nullptr);
      return 0;
    }
    addr[al] = '?';
    // The extra byte copied is the query's terminator.
    memcpy(addr + al + 1, query, qlen + 1);
    zone_free(query);
  } else {
    zone_free(br->post_body);
    // The body still lives in job, so post_body must be cleared before that zone is destroyed
    // below.
    br->post_body = query;
  }
  // Done before navigating, while form still belongs to the tab's current document.
  const int captured = pw_capture(tab, form);
  static char origin[160];
  origin[0] = 0;
  if (form->post && starts(tab->url, "http")) {
    UrlParts u{};
    if (url_parse(tab->url, &u) && u.host[0]) {
      char hp[144];  // a host of 127 characters and a port
      url_hostport(&u, hp, sizeof hp);
      snprintf(origin, sizeof origin, "%s://%s", strcmp(u.scheme, "https") == 0 ? "https" : "http", hp);
    }
  }
  http_origin = origin[0] ? origin : nullptr;
  // Only a form of the browser's own pages may reach its command addresses.
  br->trusted = starts(tab->url, "about:") && !tab->error_page;
  // http_origin, trusted and post_body are inputs to this one call and are reset straight after
  // it, so that a later navigation does not inherit them.
  const int r = br_navigate(br, tab, addr, 1);
  http_origin = nullptr;
  origin[0] = 0;
  br->trusted = 0;
  // A body no fetch took (a page that is no network address) must not go out with a later request.
  zone_free(br->post_body);
  br->post_body = nullptr;
  zone_free(addr);
  zone_destroy(job);
  if (captured) pw_after_submit(br);
  return r;
}

// Returns 1 when the scripts dealt with the submit, otherwise what submit_plain gives. The field's
// own form comes first, the button's is used if it has none.
int br_submit(Browser* br, Tab* tab, FormField* field, FormField* submitter) {
  if (!br || !tab || (!field && !submitter)) return 0;
  Form* form = field && field->form ? field->form : submitter ? submitter->form : nullptr;
  if (!form || !tab->doc) return 0;
  if (field && !submitter)
    for (FormField* f = tab->doc->fields; f; f = f->next)
      if (f->form == form && f->type == FT_SUBMIT) {
        // Submitting from a field counts as pressing the form's first submit button, so that
        // button's name and value are sent as well.
        submitter = f;
        break;
      }
  if (form->ev && has_scripts(br, tab)) {
    // The button is remembered by position and the form by number, because both are looked up
    // afresh in the tab's document after the script has run.
    const int pos = field_index(tab->doc, submitter);
    int prevented = 0, request = 0;
    const int r = js_fire(br, tab, form->ev - 1, 1, &prevented, &request);
    if (r == 2) return 1;
    // A script that cancels the submit but asks for one itself still gets it: request then holds
    // the number of the form to send.
    if (r == 1 && prevented && !request) return 1;
    form = form_by_ev(tab, request ? request : form->ev);
    if (!form) return r;
    submitter = field_at(tab->doc, pos);
    // The button now at that position may belong to another form; its value must not be sent with
    // this one.
    if (submitter && submitter->form != form) submitter = nullptr;
  }
  return submit_plain(br, tab, form, submitter);
}

int br_field_changed(Browser* br, Tab* tab, FormField* field) {
  if (!br || !tab || !field || !field->ch || !has_scripts(br, tab)) return 0;
  int request = 0;
  // ch is stored one higher than the handler's index, leaving zero for no handler. No prevented
  // flag is passed, so a change cannot be cancelled here.
  const int r = js_fire(br, tab, field->ch - 1, 2, nullptr, &request);
  if (r == 1 && request) {
    // No button was pressed, so none sends its value.
    if (Form* form = form_by_ev(tab, request)) return submit_plain(br, tab, form, nullptr);
  }
  return r ? 1 : 0;
}

// ref is "#id" or "@number". A result of 1 means the click was dealt with, even if no control
// matches.
int br_label_click(Browser* br, Tab* tab, const char* ref) {
  if (!br || !tab || !tab->doc || !ref) return 0;
  Document* d = tab->doc;
  FormField* f = nullptr;
  if (ref[0] == '#' && ref[1]) {
    for (f = d->fields; f; f = f->next)
      if (f->id && strcmp(f->id, ref + 1) == 0) break;
  } else if (ref[0] == '@') {
    char* end = nullptr;
    const long n = strtol(ref + 1, &end, 10);
    // The whole rest must be a number: "@12x" stops at 'x' and "@0" is out of range, so neither
    // finds a field.
    if (end != ref + 1 && !*end && n > 0 && n <= 32767)
      for (f = d->fields; f; f = f->next)
        if (f->label_no == n) break;
  }
  if (!f) return 1;
  if (f->ev && has_scripts(br, tab)) return br_js_event(br, tab, f->ev - 1);
  if (f->type == FT_SUBMIT) return br_submit(br, tab, nullptr, f);
  if (f->type != FT_CHECKBOX && f->type != FT_RADIO) return 1;
  if (f->type == FT_CHECKBOX) {
    f->checked = !f->checked;
  } else {
    // Checking one radio button clears those of the same form and name, itself included, before it
    // is set. An unnamed one clears no others.
    for (FormField* o = d->fields; o; o = o->next)
      if (o->type == FT_RADIO && o->form == f->form && o->name && f->name && strcmp(o->name, f->name) == 0)
        o->checked = 0;
    f->checked = 1;
  }
  // The re-render replaces the document and with it the field.
  const int now = f->checked;
  br_cssh_changed(br, tab, f);
  status(br, now ? "Zaznaczono" : "Odznaczono", nullptr);
  return 1;
}

// Edits the first matching input tag in place and updates *len. src must be terminated at
// src[*len], because the moves carry that byte along.
void src_set_checked(char* src, uint64_t* len, uint64_t cap, const FormField* f, int checked) {
  // The texts searched for are the page's own, of any length: they are compared in place, never cut.
  const bool by_id = f->id && f->id[0];
  const char* name = by_id ? "id" : "name";
  const char* key = by_id ? f->id : f->name;
  if (!key || !key[0]) return;
  // Radio buttons of a group share their name, so without an id the value has to tell them apart.
  const bool by_value = !by_id && f->type == FT_RADIO && f->value && f->value[0];
  const uint64_t kl = strlen(name) + strlen(key) + 3;
  for (uint64_t i = 0; i + kl <= *len; i++) {
    if (!attr_at(src + i, src + *len, name, key)) continue;
    // Walks back to the start of the tag. Meeting '>' first means the match is in the text between
    // tags, not in an attribute.
    uint64_t lt = i;
    while (lt > 0 && src[lt] != '<' && src[lt] != '>') lt--;
    if (src[lt] != '<' || *len - lt < 6 || strncasecmp(src + lt, "<input", 6) != 0) continue;
    uint64_t gt = i + kl;
    while (gt < *len && src[gt] != '>') gt++;
    if (gt >= *len) continue;
    if (by_value) {
      bool found = false;
      for (uint64_t k = lt; k < gt && !found; k++) found = attr_at(src + k, src + gt, "value", f->value);
      if (!found) continue;
    }
    uint64_t at = 0;
    bool has = false;
    // Stopping at k + 7 <= gt keeps the character after the word within the tag, at most its '>'.
    // The tests on both sides reject "unchecked" and "checkedbox".
    for (uint64_t k = lt + 1; k + 7 <= gt && !has; k++) {
      if (!is_ws(src[k - 1]) || strncasecmp(src + k, "checked", 7) != 0) continue;
      const char after = src[k + 7];
      if (is_ws(after) || after == '/' || after == '=' || after == '>') has = true, at = k;
    }
    if (checked && !has) {
      // Eight characters for " checked" and one for the terminator; without that room the source
      // stays as it is.
      if (*len + 9 > cap) return;
      // Opens a gap of eight right after "<input", so "<input id=" becomes "<input checked id=".
      memmove(src + lt + 14, src + lt + 6, *len - (lt + 6) + 1);
      memcpy(src + lt + 6, " checked", 8);
      *len += 8;
    } else if (!checked && has) {
      memmove(src + at, src + at + 7, *len - (at + 7) + 1);
      *len -= 7;
    }
    return;
  }
}
