// ReadArgs: parsing a command's argument line against a template.
#pragma once
#include <exec/types.h>

// An argument line to parse in place of the process's own.
struct CSource {
  STRPTR CS_Buffer;
  LONG CS_Length;
  LONG CS_CurChr;
};

struct RDArgs {
  struct CSource RDA_Source;
  IPTR RDA_DAList;    // the parsed values' storage, freed by FreeArgs
  STRPTR RDA_Buffer;
  LONG RDA_BufSiz;
  STRPTR RDA_ExtHelp;  // shown when "?" is given a second time
  LONG RDA_Flags;
};

#define RDAB_STDIN 0
#define RDAB_NOALLOC 1
#define RDAB_NOPROMPT 2
#define RDAF_STDIN (1L << RDAB_STDIN)
#define RDAF_NOALLOC (1L << RDAB_NOALLOC)
#define RDAF_NOPROMPT (1L << RDAB_NOPROMPT)

#define MAX_TEMPLATE_ITEMS 100
#define MAX_MULTIARGS 128
