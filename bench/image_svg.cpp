// SVG rendering against librsvg (loaded at run time, drawing through cairo) on the same documents at
// 512 x 512: an icon-like drawing of shapes, arcs, strokes, transforms and use references, and a path-heavy
// document of many small curved shapes.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstdio>
#include <string>

#include "base/zone.h"
#include "image/svg.h"

namespace {

// Each benchmark turns a complete SVG text into pixels once per iteration, so parsing is timed
// together with drawing. The two documents are built on first use as function-local statics, and
// both renderers get a reference to the same string, so they read identical bytes. own() draws
// through svg_render with memory from one long-lived zone, while lib() calls through function
// pointers that rsvg() looks up once. If that lookup is incomplete, lib() reports an error and the
// own() benchmarks still run.
const std::string& icon_doc() {
  static const std::string s = R"SVG(<svg xmlns="http://www.w3.org/2000/svg" width="512" height="512" viewBox="0 0 128 128">
<style>.a{fill:#3366cc}.b{fill:none;stroke:#222;stroke-width:3}</style>
<defs><g id="leaf"><path d="M0 0 C10 -10 30 -10 40 0 C30 10 10 10 0 0 Z" fill="#2a8"/></g></defs>
<rect x="4" y="4" width="120" height="120" rx="16" class="a"/>
<circle cx="64" cy="64" r="40" fill="#fff" stroke="#113" stroke-width="4"/>
<path d="M34 64 A30 30 0 0 1 94 64 L64 94 Z" fill="#e44"/>
<polyline points="20,110 40,90 60,108 80,88 100,106" class="b"/>
<g transform="translate(64 64) rotate(30)"><use href="#leaf"/><use href="#leaf" transform="rotate(120)"/>
<use href="#leaf" transform="rotate(240)"/></g>
<ellipse cx="64" cy="20" rx="30" ry="8" fill="#fc0" opacity="0.8"/>
</svg>)SVG";
  return s;
}

const std::string& path_doc() {
  static const std::string s = [] {
    std::string d = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"512\" height=\"512\">";
    char buf[256];
    for (int i = 0; i < 400; i++) {
      // 37 and 91 share no divisor with 480, so neither coordinate repeats within the 400 shapes:
      // i = 1 gives (37, 91) and i = 13 wraps to (1, 223). Shapes are 60 wide, so one starting
      // near 479 runs past the 512 edge.
      int x = (i * 37) % 480, y = (i * 91) % 480;
      // The colour product is unsigned and wraps modulo 2^32, then the mask keeps six hex digits:
      // i = 1 gives #3779b1.
      snprintf(buf, sizeof buf,
               "<path d=\"M%d %d q15 -25 30 0 t30 0 a12 12 0 0 1 -30 20 z\" fill=\"#%06x\" stroke=\"#000\" "
               "stroke-width=\"1.5\"/>",
               x, y, (i * 2654435761u) & 0xffffff);
      d += buf;
    }
    return d + "</svg>";
  }();
  return s;
}

// Created on first use and kept for the whole process; own() gives each picture back before
// rendering the next.
Zone* zone() {
  static Zone* z = zone_create("bench-svg", 256ull << 20);
  return z;
}

void own(benchmark::State& st, const std::string& doc) {
  for (auto _ : st) {
    uint8_t* p = svg_render(zone(), doc.data(), (uint32_t)doc.size(), 0xffffff, 512, 512);
    benchmark::DoNotOptimize(p);
    zone_free(p);
  }
}

// Passed to librsvg by pointer, so the four doubles must keep the order and size of its own
// rectangle struct.
struct RsvgRect {
  double x, y, width, height;
};

// dlsym() returns untyped addresses, so nothing checks these signatures: each must match the
// library's C function, with its object pointers written as void*.
struct Rsvg {
  void* (*new_from_data)(const uint8_t*, size_t, void**) = nullptr;
  int (*render)(void*, void*, const RsvgRect*, void**) = nullptr;
  void (*unref)(void*) = nullptr;
  void* (*surface)(int, int, int) = nullptr;
  void* (*create)(void*) = nullptr;
  void (*set_rgb)(void*, double, double, double) = nullptr;
  void (*paint)(void*) = nullptr;
  void (*destroy)(void*) = nullptr;
  void (*surface_destroy)(void*) = nullptr;
  bool ok = false;
};

const Rsvg& rsvg() {
  static Rsvg r = [] {
    Rsvg l;
    void* h = dlopen("librsvg-2.so.2", RTLD_NOW);
    void* c = dlopen("libcairo.so.2", RTLD_NOW);
    void* g = dlopen("libgobject-2.0.so.0", RTLD_NOW);
    // The default-built result has ok false, which is how a missing library reaches lib().
    if (!h || !c || !g) return l;
    l.new_from_data = (void* (*)(const uint8_t*, size_t, void**))dlsym(h, "rsvg_handle_new_from_data");
    l.render = (int (*)(void*, void*, const RsvgRect*, void**))dlsym(h, "rsvg_handle_render_document");
    l.unref = (void (*)(void*))dlsym(g, "g_object_unref");
    l.surface = (void* (*)(int, int, int))dlsym(c, "cairo_image_surface_create");
    l.create = (void* (*)(void*))dlsym(c, "cairo_create");
    l.set_rgb = (void (*)(void*, double, double, double))dlsym(c, "cairo_set_source_rgb");
    l.paint = (void (*)(void*))dlsym(c, "cairo_paint");
    l.destroy = (void (*)(void*))dlsym(c, "cairo_destroy");
    l.surface_destroy = (void (*)(void*))dlsym(c, "cairo_surface_destroy");
    // A library can load and still lack one of the symbols, so ok needs all nine pointers.
    l.ok = l.new_from_data && l.render && l.unref && l.surface && l.create && l.set_rgb && l.paint && l.destroy &&
           l.surface_destroy;
    return l;
  }();
  return r;
}

// Parsing and drawing over white, as svg_render does.
void lib(benchmark::State& st, const std::string& doc) {
  const Rsvg& l = rsvg();
  if (!l.ok) {
    st.SkipWithError("librsvg or cairo missing");
    return;
  }
  for (auto _ : st) {
    void* s = l.surface(0, 512, 512);
    void* cr = l.create(s);
    l.set_rgb(cr, 1, 1, 1);
    l.paint(cr);
    void* h = l.new_from_data((const uint8_t*)doc.data(), doc.size(), nullptr);
    RsvgRect vp = {0, 0, 512, 512};
    // A null handle means the document was not parsed; the context and surface below are released
    // either way.
    if (h) {
      l.render(h, cr, &vp, nullptr);
      l.unref(h);
    }
    l.destroy(cr);
    l.surface_destroy(s);
  }
}

void BM_OwnIcon(benchmark::State& st) { own(st, icon_doc()); }
void BM_LibrsvgIcon(benchmark::State& st) { lib(st, icon_doc()); }
void BM_OwnPaths(benchmark::State& st) { own(st, path_doc()); }
void BM_LibrsvgPaths(benchmark::State& st) { lib(st, path_doc()); }

BENCHMARK(BM_OwnIcon)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibrsvgIcon)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OwnPaths)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibrsvgPaths)->Unit(benchmark::kMillisecond);

}  // namespace
