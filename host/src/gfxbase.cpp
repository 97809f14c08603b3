// graphics.library's base. The host's display counts as PAL; a test may change DisplayFlags in the base it opens.
#include <graphics/gfxbase.h>

#include "internal.h"

namespace {

struct GfxBase g_gfx = [] {
  struct GfxBase b{};
  b.LibNode.lib_Node.ln_Type = NT_LIBRARY;
  b.LibNode.lib_Node.ln_Name = const_cast<char*>(GRAPHICSNAME);
  b.LibNode.lib_Version = 50;
  b.DisplayFlags = PAL;
  return b;
}();

struct Register {
  Register() { kvh_register_library(&g_gfx.LibNode); }
} g_register;

}  // namespace
