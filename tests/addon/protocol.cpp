// The records that cross between the browser and the add-on: every field at its wire offset and width.
#include <gtest/gtest.h>

#include <cstring>

#include "addon/js_plugin_amiga.h"

namespace {

// Compares the compiled layout of each listed record with offsets and widths written out as plain
// numbers. Each table row pairs what the compiler gives for a field with what the wire format
// wants, and one loop checks them all before the total sizes are compared. Because the wanted
// numbers are literals, moving, widening or inserting a field fails here until the table is
// changed on purpose.
struct Field {
  const char* name;
  size_t offset, width;
  size_t want_offset, want_width;
};

// Builds one Field row and makes the label from the macro's arguments, so a failure prints a name
// such as JsRequest.html. A nested member such as mn_Node.ln_Type works too, as offsetof and
// sizeof only need its place and type.
#define F(rec, field, off, width) {#rec "." #field, offsetof(rec, field), sizeof(rec::field), off, width}

TEST(Protocol, EveryRecordFieldSitsAtItsWireOffset) {
  // JsRequest and JsNetRequest begin their own fields at 48, right after the 48-byte Message.
  // Embedded records shift what follows: config at 96 takes 112 bytes, so result starts at 208,
  // and its 3136 bytes put ok at 3344. A change in JsConfig or JsResult therefore moves the later
  // JsRequest fields as well.
  const Field table[] = {
      F(Message, mn_Node.ln_Succ, 0, 8), F(Message, mn_Node.ln_Pred, 8, 8), F(Message, mn_Node.ln_Type, 16, 1),
      F(Message, mn_Node.ln_Pri, 17, 1), F(Message, mn_Node.ln_Name, 24, 8), F(Message, mn_ReplyPort, 32, 8),
      F(Message, mn_Length, 40, 2),

      F(JsRequest, command, 48, 4), F(JsRequest, html, 56, 8), F(JsRequest, html_len, 64, 8),
      F(JsRequest, url, 72, 8), F(JsRequest, scripts, 80, 8), F(JsRequest, script_count, 88, 4),
      F(JsRequest, config, 96, 112), F(JsRequest, result, 208, 3136), F(JsRequest, ok, 3344, 4),
      F(JsRequest, session, 3352, 8), F(JsRequest, event_id, 3360, 4), F(JsRequest, fields, 3368, 8),
      F(JsRequest, field_count, 3376, 4), F(JsRequest, service, 3384, 8), F(JsRequest, abort, 3392, 4),

      F(JsConfig, mem_limit, 0, 8), F(JsConfig, time_limit, 8, 8), F(JsConfig, vw, 16, 4), F(JsConfig, vh, 20, 4),
      F(JsConfig, clock, 24, 8), F(JsConfig, cookies, 32, 8), F(JsConfig, local_storage, 40, 8),
      F(JsConfig, canvas_off, 48, 4), F(JsConfig, event_kind, 52, 4), F(JsConfig, version, 56, 8),
      F(JsConfig, user_agent, 64, 8), F(JsConfig, net, 72, 8), F(JsConfig, bcdir, 80, 8),
      F(JsConfig, abort, 88, 8), F(JsConfig, net_ctx, 96, 8), F(JsConfig, log_path, 104, 8),

      F(JsResult, html, 0, 8), F(JsResult, html_len, 8, 8), F(JsResult, nav, 16, 1024),
      F(JsResult, message, 1040, 512), F(JsResult, alerts, 1552, 512), F(JsResult, scripts, 2064, 4),
      F(JsResult, errors, 2068, 4), F(JsResult, aborted, 2072, 4), F(JsResult, default_prevented, 2076, 4),
      F(JsResult, submit, 2080, 4), F(JsResult, cookies, 2084, 1024), F(JsResult, local_storage, 3112, 8),
      F(JsResult, memory, 3120, 8), F(JsResult, live, 3128, 4), F(JsResult, next_timer, 3132, 4),

      F(ScriptRef, url, 0, 8), F(ScriptRef, data, 8, 8), F(ScriptRef, length, 16, 8),

      F(JsEventField, id, 0, 8), F(JsEventField, name, 8, 8), F(JsEventField, value, 16, 8),
      F(JsEventField, checked, 24, 4), F(JsEventField, element, 28, 4),

      F(JsNetRequest, method, 48, 8), F(JsNetRequest, url, 56, 8), F(JsNetRequest, body, 64, 8),
      F(JsNetRequest, headers, 72, 8), F(JsNetRequest, body_len, 80, 8), F(JsNetRequest, status, 88, 4),
      F(JsNetRequest, ok, 92, 4), F(JsNetRequest, ctype, 96, 128), F(JsNetRequest, reply_body, 224, 8),
      F(JsNetRequest, reply_len, 232, 8),
  };
  for (const Field& f : table) {
    // Non-fatal checks, so one run names every field that moved.
    EXPECT_EQ(f.offset, f.want_offset) << f.name;
    EXPECT_EQ(f.width, f.want_width) << f.name;
  }
  // The total sizes also catch padding or new fields at the end, which the rows above would miss:
  // abort ends at 3396, but JsRequest is 3400 bytes because its pointers need 8-byte alignment.
  EXPECT_EQ(sizeof(Message), 48u);
  EXPECT_EQ(sizeof(JsRequest), 3400u);
  EXPECT_EQ(sizeof(JsConfig), 112u);
  EXPECT_EQ(sizeof(JsResult), 3136u);
  EXPECT_EQ(sizeof(ScriptRef), 24u);
  EXPECT_EQ(sizeof(JsEventField), 32u);
  EXPECT_EQ(sizeof(JsNetRequest), 240u);
}

}  // namespace
