// Language files: loading, fallback row by row, hostile content, switching languages.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "base/lang.h"
#include "support/kvtest.h"

namespace {

using namespace std::string_literals;

std::string langdir()
{
  static std::string d = [] {
    kvt::root();
    std::string p = std::string(getenv("KVHOST_PROGDIR")) + "/Languages";
    mkdir(p.c_str(), 0755);
    return p;
  }();
  return d;
}

void write_lang(const std::string& code, const std::string& text)
{
  ASSERT_TRUE(kvt::write_file(langdir() + "/" + code + ".txt", text));
}

class LangFile : public ::testing::Test {
 protected:
  void SetUp() override
  {
    langdir();
    lang_dir("PROGDIR:Languages");
    ASSERT_TRUE(lang_set("en"));
  }
  void TearDown() override
  {
    lang_set("en");
    lang_dir("Languages");
  }
};

// Every text TR hands out keeps the conversions of its source, whatever the file held.
void expect_all_safe()
{
  for (int i = 0; i < lang_builtin_n; i++) {
    const char *src = lang_builtin[i].src;
    EXPECT_EQ(lang_fmt_ok(src, TR(src)), 1) << src << " -> " << TR(src);
  }
}

TEST_F(LangFile, HostileFileFallsBackRowByRow)
{
  std::string big(300000, 'x');
  write_lang("de",
             "# Kommentar\tNicht geladen\n"
             "Nowa karta\tNeuer Tab\r\n"                                   // CRLF
             "Nie moge polaczyc z %s:%d\tPort %d auf %s\n"                 // swapped
             "Zly adres: %s\tFalsche Adresse: %s %s\n"                     // one conversion too many
             "Serwer FTP: %s\tFTP-Server%n: %s\n"                          // %n
             "Nie znaleziono serwera %s\tServer %d nicht gefunden\n"       // wrong type
             "Nie moge zapisac do %.40s\tKann nicht nach %s schreiben\n"   // precision dropped
             "Rozmiar %s\t100% Groesse\n"                                  // bare % for a format
             "Brak pamieci\n"                                              // no tab
             "Przerwano\t\n"                                               // empty translation
             "\tohne Quelle\n"
             "Strona %d\tSeite %d " + big + "\n"s                          // overlong but sound
             "Szukaj\tSuchen \xc3\xbc\n"                                   // UTF-8 bytes
             "Zapisz\tSpeichern \xfc\n"                                    // Latin-1 bytes
             "Dodaj\tHinzu\tfuegen\n"                                      // second tab belongs to the text
             "Anulowano\tAbgebrochen\n"
             "Anulowano\tStorniert\n"                                      // a later line wins
             "Wstrzymano\tPau\0siert\n"                                    // NUL inside a line
             "Nazwa\tName-de"s);                                            // last line without LF
  ASSERT_TRUE(lang_set("de"));
  EXPECT_STREQ(lang_get(), "de");
  EXPECT_STREQ(TR("Nowa karta"), "Neuer Tab");
  EXPECT_STREQ(TR("Nie moge polaczyc z %s:%d"), "Can't connect to %s:%d");
  EXPECT_STREQ(TR("Zly adres: %s"), "Bad address: %s");
  EXPECT_STREQ(TR("Serwer FTP: %s"), "FTP server: %s");
  EXPECT_STREQ(TR("Nie znaleziono serwera %s"), "Server %s not found");
  EXPECT_STREQ(TR("Nie moge zapisac do %.40s"), "Can't write to %.40s");
  EXPECT_STREQ(TR("Brak pamieci"), "Out of memory");
  EXPECT_STREQ(TR("Przerwano"), "Stopped");
  EXPECT_EQ(std::string(TR("Strona %d")), "Seite %d " + big);
  EXPECT_STREQ(TR("Szukaj"), "Suchen \xc3\xbc");
  EXPECT_STREQ(TR("Zapisz"), "Speichern \xfc");
  EXPECT_STREQ(TR("Dodaj"), "Hinzu\tfuegen");
  EXPECT_STREQ(TR("Anulowano"), "Storniert");
  EXPECT_STREQ(TR("Wstrzymano"), "Pau");
  EXPECT_STREQ(TR("Nazwa"), "Name-de");
  EXPECT_STREQ(TR("Data"), "Date");  // not in the file: English
  const char *unknown = "Rozmiar %s";
  EXPECT_EQ(TR(unknown), unknown);   // refused and not built in: the source itself
  expect_all_safe();

  char out[64];
  snprintf(out, sizeof out, TR("Strona %d"), 7);
  EXPECT_EQ(std::string(out, 8), "Seite 7 ");
}

TEST_F(LangFile, EscapesAndNewSources)
{
  write_lang("fr",
             "a\\tb\tavec tabulation\n"
             "Zestaw \"%s\" ustawi:\\n\\n\tLe jeu \"%s\" reglera :\\n\\n\n"
             "C:\\\\Pliki\tC:\\\\Fichiers \\x\n"
             "Tylko w pliku\tSeulement dans le fichier\n");
  ASSERT_TRUE(lang_set("fr"));
  EXPECT_STREQ(TR("a\tb"), "avec tabulation");
  EXPECT_STREQ(TR("Zestaw \"%s\" ustawi:\n\n"), "Le jeu \"%s\" reglera :\n\n");
  EXPECT_STREQ(TR("C:\\Pliki"), "C:\\Fichiers \\x");
  EXPECT_STREQ(TR("Tylko w pliku"), "Seulement dans le fichier");
}

TEST_F(LangFile, SetNeedsAFileAndKeepsTheOldLanguage)
{
  write_lang("it", "Nowa karta\tNuova scheda\n");
  write_lang("cs", "");
  ASSERT_TRUE(lang_set("it"));
  EXPECT_STREQ(TR("Nowa karta"), "Nuova scheda");
  EXPECT_FALSE(lang_set("xx"));  // no file
  EXPECT_FALSE(lang_set("cs"));  // empty file
  EXPECT_STREQ(lang_get(), "it");
  EXPECT_STREQ(TR("Nowa karta"), "Nuova scheda");
  EXPECT_TRUE(lang_set("en"));
  EXPECT_STREQ(TR("Nowa karta"), "New tab");
  EXPECT_TRUE(lang_set("pl"));
  EXPECT_STREQ(TR("Nowa karta"), "Nowa karta");
  EXPECT_TRUE(lang_set("it"));
  EXPECT_STREQ(TR("Nowa karta"), "Nuova scheda");
}

TEST_F(LangFile, OverLargeFileLeavesEnglish)
{
  std::string text = "Nowa karta\tGrosse Karte\n";
  text += std::string(512 * 1024, '#');
  write_lang("nl", text);
  ASSERT_TRUE(lang_set("nl"));
  EXPECT_STREQ(TR("Nowa karta"), "New tab");
}

TEST_F(LangFile, DirectoryEndingInColonOrOtherForm)
{
  ASSERT_TRUE(kvt::write_file(std::string(getenv("KVHOST_PROGDIR")) + "/es.txt", "Nowa karta\tPestana nueva\n"));
  lang_dir("PROGDIR:");
  ASSERT_TRUE(lang_set("es"));
  EXPECT_STREQ(TR("Nowa karta"), "Pestana nueva");
  // "%s%s.txt" is the second form for a directory without a separator.
  ASSERT_TRUE(kvt::write_file(langdir() + "pt.txt", "Nowa karta\tNova aba\n"));
  lang_dir("PROGDIR:Languages");
  ASSERT_TRUE(lang_set("pt"));
  EXPECT_STREQ(TR("Nowa karta"), "Nova aba");
}

TEST_F(LangFile, FullTableStillEndsEveryProbe)
{
  std::string text;
  for (int i = 0; i < 3000; i++) text += "Zrodlo " + std::to_string(i) + "\tSource " + std::to_string(i) + "\n";
  text += "Nowa karta\tReplaced after the table filled up\n";
  write_lang("zz", text);
  ASSERT_TRUE(lang_set("zz"));
  int found = 0;
  for (int i = 0; i < 3000; i++) {
    std::string src = "Zrodlo " + std::to_string(i);
    const char *t = TR(src.c_str());
    if (t != src.c_str()) {
      EXPECT_EQ(std::string(t), "Source " + std::to_string(i));
      found++;
    }
  }
  EXPECT_EQ(found, 2047 - lang_builtin_n);
  EXPECT_STREQ(TR("Nowa karta"), "Replaced after the table filled up");
  EXPECT_STREQ(TR("Blad sieci"), "Network error");
  const char *unknown = "Nie ma mnie";
  EXPECT_EQ(TR(unknown), unknown);
}

}  // namespace
