// Built-in table, conversion check and lookup of the interface translation (no language files involved).
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "base/lang.h"

namespace {

TEST(LangTable, EveryBuiltInRowKeepsItsConversions)
{
  ASSERT_EQ(lang_builtin_n, 972);
  std::set<std::string> seen;
  int plain = 0;
  for (int i = 0; i < lang_builtin_n; i++) {
    const LangRow& r = lang_builtin[i];
    ASSERT_TRUE(r.src && r.en) << i;
    EXPECT_NE(r.src[0], 0) << i;
    EXPECT_NE(r.en[0], 0) << r.src;
    EXPECT_TRUE(seen.insert(r.src).second) << "twice: " << r.src;
    EXPECT_EQ(lang_fmt_ok(r.src, r.en), 1) << r.src << " -> " << r.en;
    EXPECT_EQ(lang_fmt_args(r.src), lang_fmt_args(r.en)) << r.src;
    EXPECT_EQ(std::strchr(r.src, '\t'), nullptr) << r.src;
    if (lang_fmt_args(r.src) == -1) {
      // The only text with a bare "%" is the private-tab notice, which is appended and never formatted.
      plain++;
      EXPECT_EQ(std::strncmp(r.src, "<title>Prywatna karta</title>", 29), 0) << r.src;
    }
    // Markup stays: as many tags and entities as the source.
    auto count = [](const char* s, char c) { int n = 0; for (; *s; s++) n += *s == c; return n; };
    EXPECT_EQ(count(r.src, '<'), count(r.en, '<')) << r.src;
    EXPECT_EQ(count(r.src, '&'), count(r.en, '&')) << r.src;
    EXPECT_EQ(count(r.src, '\n'), count(r.en, '\n')) << r.src;
    // So do the program's own names and internal addresses.
    auto words = [](const char* s, const char* w) { int n = 0; for (; (s = std::strstr(s, w)); s++) n++; return n; };
    for (const char* w : {"Korvane", "Pelvaron", "Brimlox", "about:", "PROGDIR:"})
      EXPECT_EQ(words(r.src, w), words(r.en, w)) << w << " in " << r.src;
  }
  EXPECT_EQ(plain, 1);
}

TEST(LangTable, GivenRows)
{
  struct { const char *src, *en; } rows[] = {
      {"Brak pamieci", "Out of memory"},
      {"Nie moge polaczyc z %s:%d", "Can't connect to %s:%d"},
      {"%s - %s, ponawiam za %lu s", "%s - %s, retrying in %lu s"},
      {"Nowa karta", "New tab"},
      {"MP3, %d kb/s, %ld Hz, %s, bufor %d%%, %lu:%02lu", "MP3, %d kbit/s, %ld Hz, %s, buffer %d%%, %lu:%02lu"},
  };
  ASSERT_TRUE(lang_set("en"));
  for (auto& r : rows) EXPECT_STREQ(TR(r.src), r.en);
}

struct FmtCase {
  const char *src, *tr;
  int ok;
};

TEST(LangFmt, ConversionsMustMatch)
{
  const FmtCase cases[] = {
      {"Nie moge polaczyc z %s:%d", "Can't connect to %s:%d", 1},
      {"Nie moge polaczyc z %s:%d", "Port %d of %s", 0},           // swapped
      {"Nie moge polaczyc z %s:%d", "Host %s", 0},                 // one fewer
      {"Nie moge polaczyc z %s:%d", "%s:%d %s", 0},                // one more
      {"Gotowe", "Done %s", 0},                                    // argument out of nowhere
      {"Gotowe", "100% done", 0},                                  // bare "%" in a possible format
      {"Gotowe", "100%% done", 1},
      {"%s - Ukonczono", "%s - done%n", 0},
      {"%s - Ukonczono", "%s - done %5$n", 0},
      {"%s - Ukonczono", "%s - done %-hhn", 0},
      {"%s - Ukonczono", "%ls - done", 0},                         // wide string
      {"%s - Ukonczono", "%*s - done", 0},                         // width taken from the arguments
      {"%s - Ukonczono", "%1$s - done", 0},
      {"%s - Ukonczono", "%-20s - done", 1},
      {"%s - Ukonczono", "% s - done", 0},
      {"Strona %d", "Page %i", 1},
      {"Strona %d", "Page %ld", 0},                                // length changes the argument
      {"Strona %d", "Page %f", 0},
      {"Strona %d", "Page %03d", 1},
      {"Strona %d", "Page %99999d", 0},
      {"%lu KB", "%lx KB", 1},
      {"%lu KB", "%llu KB", 0},
      {"%lu KB", "%u KB", 0},
      {"Nie moge zapisac do %.40s", "Can't write to %.40s", 1},
      {"Nie moge zapisac do %.40s", "Can't write to %.20s", 1},
      {"Nie moge zapisac do %.40s", "Can't write to %s", 0},       // would read past a cut string
      {"Nie moge zapisac do %.40s", "Can't write to %.80s", 0},
      {"bufor %d%%", "buffer %d%%", 1},
      {"bufor %d%%", "buffer %d%", 0},
      {"bufor %d%%", "buffer %d %%%", 0},
      {"%dx%d", "%d by %d", 1},
      {"%s%s", "%s%s", 1},
      {"%s", "%p", 0},
      {"%d", "%c", 1},
      {"%s", "%", 0},
      // Plain texts with a bare "%": never formats, so the translation may hold bare "%" but no conversion.
      {"<table width=100% cellpadding=12>", "<table width=100% cellpadding=12>", 1},
      {"<table width=100% cellpadding=12>", "<table width=\"100%\">", 1},
      {"<table width=100% cellpadding=12>", "<table width=100%s>", 0},
      {"<table width=100% cellpadding=12>", "<table width=100%n>", 0},
  };
  for (const FmtCase& c : cases) EXPECT_EQ(lang_fmt_ok(c.src, c.tr), c.ok) << c.src << " -> " << c.tr;
}

TEST(LangFmt, ArgsCount)
{
  EXPECT_EQ(lang_fmt_args(""), 0);
  EXPECT_EQ(lang_fmt_args("abc 100%%"), 0);
  EXPECT_EQ(lang_fmt_args("%s z %s - %s"), 3);
  EXPECT_EQ(lang_fmt_args("<li><b>%s</b> %dx%d, %lu B, typ %d: %s %s%s %s</li>"), 9);
  EXPECT_EQ(lang_fmt_args("width=100% cellpadding"), -1);
  EXPECT_EQ(lang_fmt_args("50%"), -1);
  EXPECT_EQ(lang_fmt_args("x %n"), -2);
  EXPECT_EQ(lang_fmt_args("width=100% n"), -2);  // glibc would take "% n" for %n
}

TEST(LangLookup, KnownUnknownAndPolish)
{
  ASSERT_TRUE(lang_set("en"));
  EXPECT_STREQ(TR("Nowa karta"), "New tab");
  const char *unknown = "Tego tekstu nie ma w tabeli";
  EXPECT_EQ(TR(unknown), unknown);
  EXPECT_EQ(TR(nullptr), nullptr);
  // Every built-in row is found through its own probe chain.
  for (int i = 0; i < lang_builtin_n; i++) EXPECT_EQ(TR(lang_builtin[i].src), lang_builtin[i].en) << i;
  // A key equal in content but at another address is found too.
  std::string copy = "Nowa karta";
  EXPECT_STREQ(TR(copy.c_str()), "New tab");

  ASSERT_TRUE(lang_set("pl"));
  EXPECT_STREQ(lang_get(), "pl");
  const char *src = "Nowa karta";
  EXPECT_EQ(TR(src), src);
  ASSERT_TRUE(lang_set("en"));
  EXPECT_STREQ(TR(src), "New tab");
}

TEST(LangLookup, CodesAndChosenFlag)
{
  ASSERT_TRUE(lang_set("en"));
  EXPECT_FALSE(lang_set("abcdefgh"));  // eight characters
  EXPECT_FALSE(lang_set(""));
  EXPECT_FALSE(lang_set(nullptr));
  EXPECT_FALSE(lang_set("../de"));     // a code never leaves the languages directory
  EXPECT_FALSE(lang_set("a:b"));
  EXPECT_STREQ(lang_get(), "en");
  EXPECT_EQ(lang_chosen(), 0);
  lang_mark_chosen(1);
  EXPECT_EQ(lang_chosen(), 1);
  lang_mark_chosen(0);
  EXPECT_EQ(lang_chosen(), 0);
}

}  // namespace
