// Command lines against the browser's template: ReadArgs must never read or write outside what it was given,
// whatever the quoting and keywords. The restart script and Workbench both hand it outside text.
#include <cstdint>
#include <cstring>
#include <vector>

#include <dos/dos.h>
#include <dos/rdargs.h>
#include <proto/dos.h>

// Per template: which items hold a text, a list of texts or a number (the rest are switches).
struct Tmpl {
  const char* text;
  const char* kinds;  // per item: s text, m list, n number, - switch
};
static const Tmpl kTemplates[] = {
    {"URL/M,LATIN2/S,FONT/K,SIZE/N,NOCSS/S,NOIMG/S,DEBUG/S,SCREENMODE/S,SAFEMODE/S", "m-sn-----"},
    {"FROM/A,TO/A,ALL/S,QUIET/S", "ss--"},
    {"NAME/A/F", "s"},
    {"FILES/M/A,DEST/A,N=NUMBER/K/N,T/T", "msn-"},
};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const Tmpl& tmpl = kTemplates[data[0] % 4];
  // A line as dos hands it over: ends in a line feed, no NUL inside.
  std::vector<char> line(data + 1, data + size);
  for (char& c : line)
    if (c == 0) c = ' ';
  line.push_back('\n');
  line.push_back(0);
  auto* rd = static_cast<RDArgs*>(AllocDosObject(DOS_RDARGS, nullptr));
  if (!rd) return 0;
  rd->RDA_Source.CS_Buffer = line.data();
  rd->RDA_Source.CS_Length = (LONG)(line.size() - 1);
  rd->RDA_Source.CS_CurChr = 0;
  rd->RDA_Flags = RDAF_NOPROMPT;
  IPTR array[16] = {0};
  if (ReadArgs(tmpl.text, array, rd)) {
    // Read every value the way a caller would.
    volatile size_t sink = 0;
    for (int i = 0; tmpl.kinds[i]; i++) {
      if (!array[i]) continue;
      switch (tmpl.kinds[i]) {
        case 's': sink = sink + strlen(reinterpret_cast<const char*>(array[i])); break;
        case 'n': sink = sink + (size_t)*reinterpret_cast<const LONG*>(array[i]); break;
        case 'm':
          for (char** p = reinterpret_cast<char**>(array[i]); *p; p++) sink = sink + strlen(*p);
          break;
        default: break;
      }
    }
    (void)sink;
    FreeArgs(rd);
  }
  FreeDosObject(DOS_RDARGS, rd);
  return 0;
}
