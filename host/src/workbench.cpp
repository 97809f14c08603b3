// workbench.library: files and folders "opened" by recording their names, and application icons that a host call
// opens as a double-click would.
#include <proto/exec.h>
#include <proto/wb.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "internal.h"

namespace {

struct AppIconRec {
  ULONG id, userdata;
  std::string text;
  struct MsgPort* port;
};

struct State {
  std::mutex mx;
  std::string last;
  int opened = 0;
  std::vector<AppIconRec*> icons;
  std::string last_text;
  std::vector<struct Message*> sent;  // AppMessages handed out, freed once replied
};
State& st() {
  static auto* s = new State;
  return *s;
}
std::atomic<int> g_refuse{0};

struct Base {
  struct Library lib{};
  Base() {
    lib.lib_Node.ln_Type = NT_LIBRARY;
    lib.lib_Node.ln_Name = const_cast<char*>("workbench.library");
    lib.lib_Version = 45;
    kvh_register_library(&lib);
  }
};
Base g_base;

// Messages handed to an icon's port: the record and the memory behind it stay the host's until replied.
struct KvAppMsg {
  struct AppMessage am;
};

void reap(State& s) {
  auto& v = s.sent;
  v.erase(std::remove_if(v.begin(), v.end(),
                         [](struct Message* m) {
                           if (m->mn_Node.ln_Type != NT_FREEMSG) return false;
                           FreeVec(m);
                           return true;
                         }),
          v.end());
}

}  // namespace

extern "C" {

struct Library* WorkbenchBase = &g_base.lib;

BOOL OpenWorkbenchObjectA(CONST_STRPTR name, const struct TagItem*) {
  if (!name) return FALSE;
  State& s = st();
  std::lock_guard<std::mutex> g(s.mx);
  s.opened++;
  s.last = reinterpret_cast<const char*>(name);
  return g_refuse ? FALSE : TRUE;
}

struct AppIcon* AddAppIconA(ULONG id, ULONG userdata, CONST_STRPTR text, struct MsgPort* port, BPTR,
                            struct DiskObject* diskobj, const struct TagItem*) {
  if (!port || !diskobj) return nullptr;
  State& s = st();
  std::lock_guard<std::mutex> g(s.mx);
  auto* r = new AppIconRec{id, userdata, text ? reinterpret_cast<const char*>(text) : "", port};
  s.icons.push_back(r);
  s.last_text = r->text;
  return reinterpret_cast<struct AppIcon*>(r);
}

BOOL RemoveAppIcon(struct AppIcon* icon) {
  State& s = st();
  std::lock_guard<std::mutex> g(s.mx);
  auto* r = reinterpret_cast<AppIconRec*>(icon);
  auto it = std::find(s.icons.begin(), s.icons.end(), r);
  reap(s);
  if (it == s.icons.end()) return FALSE;
  s.icons.erase(it);
  delete r;
  return TRUE;
}

void kvwb_set_refuse(int on) { g_refuse = on; }

const char* kvwb_last_opened(void) {
  State& s = st();
  std::lock_guard<std::mutex> g(s.mx);
  return s.last.c_str();
}

int kvwb_open_count(void) { return st().opened; }

int kvwb_appicons(void) {
  State& s = st();
  std::lock_guard<std::mutex> g(s.mx);
  return int(s.icons.size());
}

const char* kvwb_appicon_text(void) {
  State& s = st();
  std::lock_guard<std::mutex> g(s.mx);
  return s.last_text.c_str();
}

int kvwb_open_appicon(void) {
  State& s = st();
  std::lock_guard<std::mutex> g(s.mx);
  reap(s);
  if (s.icons.empty()) return 0;
  const AppIconRec* r = s.icons.back();
  auto* m = static_cast<KvAppMsg*>(AllocVec(sizeof(KvAppMsg), MEMF_PUBLIC | MEMF_CLEAR));
  if (!m) return 0;
  m->am.am_Message.mn_Length = sizeof(struct AppMessage);
  m->am.am_Message.mn_ReplyPort = nullptr;
  m->am.am_Type = AMTYPE_APPICON;
  m->am.am_ID = r->id;
  m->am.am_UserData = r->userdata;
  s.sent.push_back(&m->am.am_Message);
  PutMsg(r->port, &m->am.am_Message);
  return 1;
}

}  // extern "C"
