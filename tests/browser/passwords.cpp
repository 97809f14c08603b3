// The password manager's flows over the real vault, with login pages served by nginx over TLS (a test CA) and
// over plain HTTP on loopback; the master-password and save dialogs are recording hooks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "base/lang.h"
#include "base/plat_amiga.h"
#include "browser/browser.h"
#include "engine/html.h"
#include "features/plugin.h"
#include "features/vault.h"
#include "net/http.h"
#include "support/peers.h"
#include "tests/browser/user_pages.h"

namespace {

struct Ask {
  std::string site, user;
  int update;
};
std::vector<Ask> g_asks;
std::vector<int> g_answers;         // answers of the save question, in turn; 0 when none is left
std::vector<std::string> g_masters;  // what the master-password dialog is given, in turn; cancelled when none
std::vector<int> g_master_new;      // the "new vault" flag of each master-password question

int ask_save(Browser*, const char* site, const char* user, int update) {
  g_asks.push_back({site, user, update});
  if (g_answers.empty()) return 0;
  const int a = g_answers.front();
  g_answers.erase(g_answers.begin());
  return a;
}

int master(Browser*, int new_vault, int, char* buf, size_t size) {
  g_master_new.push_back(new_vault);
  if (g_masters.empty()) return 0;
  snprintf(buf, size, "%s", g_masters.front().c_str());
  g_masters.erase(g_masters.begin());
  return 1;
}

const char* kLogin =
    "<title>Login</title><form action=/login method=post><input name=user>"
    "<input type=password name=pass><input type=submit name=go value=Go></form>";

class Passwords : public up::BrowserTest {
 protected:
  static void SetUpTestSuite() {
    up::BrowserTest::SetUpTestSuite();
    dir_ = new std::string(kvt::tmpdir("pwpeer"));
    const std::string& d = *dir_;
    ASSERT_TRUE(kvt::localhost_tls(d, "Passwords Test CA"));
    mkdir((d + "/www").c_str(), 0755);
    tls_ = kvt::free_port();
    plain_ = kvt::free_port();
    const std::string www = d + "/www";
    put("login.html", kLogin);
    // Two login forms: only the first is filled, and its user field still holds the page's own value.
    put("two.html",
        "<form action=/login method=post><input name=user value=e-mail><input type=password name=pass></form>"
        "<form action=/login method=post><input name=user2><input type=password name=pass2></form>");
    put("elsewhere.html", "<form action=\"http://localhost:" + std::to_string(plain_) +
                              "/login\" method=post><input name=user><input type=password name=pass></form>");
    put("other.html", "<form action=\"https://other.example/login\" method=post><input name=user>"
                      "<input type=password name=pass></form>");
    const std::string loc = " location = /login { default_type text/html; return 200 \"<title>Welcome</title>\"; }";
    server_ = new kvt::Proc;
    ASSERT_TRUE(kvt::spawn_nginx(*server_, d,
                                 "types { text/html html; }\nserver { listen 127.0.0.1:" + std::to_string(tls_) +
                                     " ssl; ssl_certificate " + d + "/srv.crt; ssl_certificate_key " + d +
                                     "/srv.key; root " + www + ";" + loc + " }\nserver { listen 127.0.0.1:" +
                                     std::to_string(plain_) + "; root " + www + ";" + loc + " } }\n",
                                 tls_));
  }
  static void TearDownTestSuite() {
    http_pool_flush();
    delete server_;
    server_ = nullptr;
    delete dir_;
  }
  static void put(const std::string& name, const std::string& html) {
    kvt::write_file(*dir_ + "/www/" + name, html);
  }
  void SetUp() override {
    up::BrowserTest::SetUp();
    plug_reset();
    vault_test_iterations(200);
    plat_fdelete("PROGDIR:User/Passwords.vault");
    b_.hooks.pw_master = master;
    b_.hooks.pw_ask_save = ask_save;
    g_asks.clear();
    g_answers.clear();
    g_masters.clear();
    g_master_new.clear();
    pw_show = -1;
  }
  void TearDown() override {
    vault_lock();
    http_pool_flush();
    up::BrowserTest::TearDown();
  }
  static std::string https(const std::string& path) { return "https://localhost:" + std::to_string(tls_) + path; }
  static std::string http(const std::string& path) { return "http://localhost:" + std::to_string(plain_) + path; }
  static FormField* named(Tab* t, const char* name) {
    for (FormField* f = t->doc->fields; f; f = f->next)
      if (f->name && !strcmp(f->name, name)) return f;
    return nullptr;
  }
  Tab* load(const std::string& url) {
    Tab* t = br_new_tab(&b_, url.c_str());
    EXPECT_TRUE(t && t->doc && !t->error_page) << url;
    return t && t->doc && !t->error_page ? t : nullptr;
  }
  // Types a login into the page and submits it.
  int log_in(Tab* t, const char* user, const char* pass) {
    br_field_set(named(t, "user"), user);
    br_field_set(named(t, "pass"), pass);
    return br_submit(&b_, t, named(t, "pass"), nullptr);
  }
  static bool said(const char* text, const std::string& arg = "") {
    char want[256];
    snprintf(want, sizeof want, TR(text), arg.c_str());
    for (const auto& s : up::g_status)
      if (s == want) return true;
    return false;
  }
  void close_tabs() {
    while (b_.tab_count) br_close_tab(&b_, b_.tab_count - 1);
  }
  static std::string* dir_;
  static kvt::Proc* server_;
  static int tls_, plain_;
};
std::string* Passwords::dir_;
kvt::Proc* Passwords::server_;
int Passwords::tls_, Passwords::plain_;

TEST_F(Passwords, AnHttpsLoginIsSavedOnceFilledOnItsOriginAndNeverOnceAsked) {
  const std::string site = "https://localhost:" + std::to_string(tls_);
  Tab* t = load(https("/login.html"));
  ASSERT_TRUE(t);
  g_answers = {1};
  g_masters = {"master words"};
  ASSERT_EQ(log_in(t, "ala", "kot1"), 1);
  EXPECT_STREQ(t->title, "Welcome");
  ASSERT_EQ(g_asks.size(), 1u);
  EXPECT_EQ(g_asks[0].site, site);
  EXPECT_EQ(g_asks[0].user, "ala");
  EXPECT_EQ(g_asks[0].update, 0);
  EXPECT_EQ(g_master_new, std::vector<int>{1});
  VaultEntry e{};
  ASSERT_EQ(vault_find(site.c_str(), 0, &e), 1);
  EXPECT_STREQ(e.user, "ala");
  EXPECT_STREQ(e.password, "kot1");
  EXPECT_TRUE(said("Menadzer hasel: zapisano haslo dla %s", site));

  // Loading the page again fills it.
  t = load(https("/login.html"));
  ASSERT_TRUE(t);
  EXPECT_STREQ(named(t, "user")->value, "ala");
  EXPECT_STREQ(named(t, "pass")->value, "kot1");
  EXPECT_TRUE(said("Menadzer hasel: wypelniono logowanie dla %s", site));
  // The same login asks nothing.
  ASSERT_EQ(br_submit(&b_, t, named(t, "pass"), nullptr), 1);
  EXPECT_EQ(g_asks.size(), 1u);
  // A new password asks with the update flag; "never" marks the site.
  t = load(https("/login.html"));
  ASSERT_TRUE(t);
  br_field_set(named(t, "pass"), "");
  g_answers = {2};
  ASSERT_EQ(log_in(t, "ala", "kot2"), 1);
  ASSERT_EQ(g_asks.size(), 2u);
  EXPECT_EQ(g_asks[1].update, 1);
  EXPECT_EQ(vault_is_never(site.c_str()), 1);
  EXPECT_TRUE(said("Menadzer hasel: nie bede pytac na %s", site));
  // Marked: nothing is filled or asked any more.
  t = load(https("/login.html"));
  ASSERT_TRUE(t);
  EXPECT_STREQ(named(t, "pass")->value, "");
  ASSERT_EQ(log_in(t, "ala", "kot3"), 1);
  EXPECT_EQ(g_asks.size(), 2u);
}

TEST_F(Passwords, OriginsSchemesAndPrivateTabsKeepLoginsApart) {
  g_masters = {"m"};
  ASSERT_EQ(pw_open(&b_), 1);
  const std::string site = "https://localhost:" + std::to_string(tls_);
  ASSERT_EQ(vault_set(site.c_str(), "ala", "tls-secret"), 1);
  // An older vault's entry under the bare host serves https pages only.
  ASSERT_EQ(vault_set("localhost", "old", "legacy-secret"), 1);
  Tab* t = load(http("/login.html"));
  ASSERT_TRUE(t);
  EXPECT_STREQ(named(t, "user")->value, "");
  EXPECT_STREQ(named(t, "pass")->value, "");
  // An https page whose form posts to plain http gets nothing, not even on a click.
  t = load(https("/elsewhere.html"));
  ASSERT_TRUE(t);
  EXPECT_TRUE(said("Menadzer hasel: kliknij pole hasla, aby wypelnic"));
  EXPECT_STREQ(named(t, "pass")->value, "");
  EXPECT_EQ(br_pw_fill(&b_, t), 0);
  EXPECT_STREQ(named(t, "pass")->value, "");
  // One that posts to another https origin waits for the click.
  t = load(https("/other.html"));
  ASSERT_TRUE(t);
  EXPECT_STREQ(named(t, "pass")->value, "");
  EXPECT_EQ(br_pw_fill(&b_, t), 1);
  EXPECT_STREQ(named(t, "pass")->value, "tls-secret");
  // Two login forms, a user field with the page's own value: the first form is filled, the second left alone.
  t = load(https("/two.html"));
  ASSERT_TRUE(t);
  EXPECT_STREQ(named(t, "user")->value, "ala");
  EXPECT_STREQ(named(t, "pass")->value, "tls-secret");
  EXPECT_STREQ(named(t, "user2")->value, "");
  EXPECT_STREQ(named(t, "pass2")->value, "");
  // The legacy entry alone on https.
  ASSERT_EQ(vault_del(site.c_str(), "ala"), 1);
  t = load(https("/login.html"));
  ASSERT_TRUE(t);
  EXPECT_STREQ(named(t, "pass")->value, "legacy-secret");
  // A private tab captures nothing.
  close_tabs();
  Tab* p = br_new_private_tab(&b_, https("/login.html").c_str());
  ASSERT_TRUE(p && p->doc);
  g_answers = {1};
  br_field_set(named(p, "user"), "private");
  br_field_set(named(p, "pass"), "private-pass");
  ASSERT_EQ(br_submit(&b_, p, named(p, "pass"), nullptr), 1);
  EXPECT_TRUE(g_asks.empty());
  // Nor a form submitted with the question switched off.
  ASSERT_EQ(plug_opt_set("passwords", "ask", 0), 1);
  t = load(https("/login.html"));
  ASSERT_TRUE(t);
  ASSERT_EQ(log_in(t, "who", "new-pass"), 1);
  EXPECT_TRUE(g_asks.empty());
}

TEST_F(Passwords, ALockedVaultAsksForTheMasterPasswordOnTheClick) {
  const std::string site = "https://localhost:" + std::to_string(tls_);
  g_masters = {"right"};
  ASSERT_EQ(pw_open(&b_), 1);
  ASSERT_EQ(vault_set(site.c_str(), "ala", "kot"), 1);
  pw_action(&b_, "lock");
  EXPECT_EQ(vault_unlocked(), 0);
  EXPECT_TRUE(said("Menadzer hasel: sejf zablokowany"));
  Tab* t = load(https("/login.html"));
  ASSERT_TRUE(t);
  EXPECT_TRUE(said("Menadzer hasel: kliknij pole hasla, aby wypelnic"));
  EXPECT_STREQ(named(t, "pass")->value, "");
  // Three wrong master passwords: the status says so and nothing is filled.
  up::g_status.clear();
  g_master_new.clear();
  g_masters = {"wrong1", "wrong2", "wrong3", "right"};
  EXPECT_EQ(br_pw_fill(&b_, t), 0);
  EXPECT_TRUE(said("Menadzer hasel: zle haslo glowne"));
  EXPECT_EQ(g_master_new, (std::vector<int>{0, 0, 0}));
  EXPECT_STREQ(named(t, "pass")->value, "");
  // Cancelled: nothing either.
  g_masters.clear();
  EXPECT_EQ(br_pw_fill(&b_, t), 0);
  // The right one fills on the click; a name the user typed keeps the password out.
  g_masters = {"right"};
  br_field_set(named(t, "user"), "someone");
  EXPECT_EQ(br_pw_fill(&b_, t), 1);
  EXPECT_STREQ(named(t, "user")->value, "someone");
  EXPECT_STREQ(named(t, "pass")->value, "");
  br_field_set(named(t, "user"), "");
  EXPECT_EQ(br_pw_fill(&b_, t), 1);
  EXPECT_STREQ(named(t, "user")->value, "ala");
  EXPECT_STREQ(named(t, "pass")->value, "kot");
  // Without a vault file a click is an ordinary click.
  vault_lock();
  plat_fdelete("PROGDIR:User/Passwords.vault");
  g_masters = {"right"};
  EXPECT_EQ(br_pw_fill(&b_, t), 0);
  EXPECT_EQ(g_masters.size(), 1u);
}

TEST_F(Passwords, PageCommandsRunOnlyFromTheBrowsersOwnNavigation) {
  g_masters = {"m"};
  ASSERT_EQ(pw_open(&b_), 1);
  ASSERT_EQ(vault_set("https://a.example", "u1", "p1"), 1);
  ASSERT_EQ(vault_set("https://b.example", "u2", "p2"), 1);
  // A web page's link to the delete command deletes nothing.
  put("del.html", "<a href=\"about:passwords?del=0\">x</a>");
  Tab* web = load(http("/del.html"));
  ASSERT_TRUE(web);
  br_follow_link(&b_, web, "about:passwords?del=0");
  EXPECT_EQ(vault_count(), 2);
  // Typed, it does.
  ASSERT_EQ(br_open_input(&b_, web, "about:passwords?del=0"), 1);
  EXPECT_EQ(vault_count(), 1);
  EXPECT_TRUE(said("Menadzer hasel: usunieto %s", "https://a.example"));
  EXPECT_STREQ(web->url, "about:passwords");
  // Showing an entry twice hides it again; another command hides it too.
  pw_action(&b_, "show=2");
  EXPECT_EQ(pw_show, 2);
  pw_action(&b_, "show=2");
  EXPECT_EQ(pw_show, -1);
  pw_action(&b_, "show=0");
  pw_action(&b_, "whatever");
  EXPECT_EQ(pw_show, -1);
  // A new master password opens the vault from then on, the old one no longer.
  g_masters = {"new master"};
  g_master_new.clear();
  pw_action(&b_, "master");
  EXPECT_EQ(g_master_new, std::vector<int>{1});
  EXPECT_TRUE(said("Menadzer hasel: haslo glowne zmienione"));
  vault_lock();
  EXPECT_EQ(vault_unlock("m", nullptr, nullptr), 0);
  EXPECT_EQ(vault_unlock("new master", nullptr, nullptr), 1);
  EXPECT_EQ(vault_count(), 1);
}

// The list page: absent, locked and open vaults; a password appears only for the entry asked for, and hostile
// sites and names stay text.
TEST_F(Passwords, TheListPageShowsOnlyTheEntryAskedFor) {
  std::string none = page("about:passwords");
  EXPECT_NE(none.find(TR("Brak sejfu. Zostanie utworzony przy pierwszym zapisie hasla (albo: ")), std::string::npos);
  EXPECT_NE(none.find("about:passwords?unlock"), std::string::npos);
  EXPECT_NE(none.find(TR("Hasla glownego nie da sie odzyskac.")), std::string::npos);
  g_masters = {"m"};
  ASSERT_EQ(pw_open(&b_), 1);
  EXPECT_NE(page("about:passwords").find(TR("Brak zapisanych hasel")), std::string::npos);
  ASSERT_EQ(vault_set("https://a.example", "<b>u1</b>", "secret-one"), 1);
  ASSERT_EQ(vault_set("https://b.example/<script>", "", "p&2"), 1);
  pw_show = -1;
  std::string open = page("about:passwords");
  EXPECT_EQ(open.find("secret-one"), std::string::npos);
  EXPECT_EQ(open.find("p&amp;2"), std::string::npos);
  EXPECT_NE(open.find("&lt;b&gt;u1&lt;/b&gt;"), std::string::npos);
  EXPECT_NE(open.find("https://b.example/&lt;script&gt;"), std::string::npos);
  EXPECT_NE(open.find("about:passwords?lock"), std::string::npos);
  EXPECT_NE(open.find("about:passwords?show=1"), std::string::npos);
  EXPECT_NE(open.find("about:passwords?del=1"), std::string::npos);
  EXPECT_EQ(up::html5_check(open, {"<b>u1</b>", "https://b.example/<script>"}), "");
  pw_show = 1;
  std::string shown = page("about:passwords");
  EXPECT_NE(shown.find("p&amp;2"), std::string::npos);
  EXPECT_EQ(shown.find("secret-one"), std::string::npos);
  EXPECT_NE(shown.find(TR("ukryj")), std::string::npos);
  char it[120];
  snprintf(it, sizeof it, TR("szyfrowany (ChaCha20, PBKDF2-SHA256 %lu iteracji, HMAC)."),
           (unsigned long)vault_iterations());
  EXPECT_NE(shown.find(it), std::string::npos);
  vault_lock();
  EXPECT_NE(page("about:passwords").find(TR("Sejf jest zablokowany.")), std::string::npos);
  plug_find("passwords")->on = 0;
  EXPECT_NE(page("about:passwords").find(TR("<p><b>Dodatek wylaczony</b> - wlacz go w panelu dodatkow (puzzel obok menu).</p>")), std::string::npos);
}

TEST(PasswordSites, OriginsOfPageAddresses) {
  struct {
    const char* url;
    const char* site;  // null: none
  } cases[] = {
      {"https://Example.COM/login?x=1", "https://example.com"},
      {"http://example.com:8080/", "http://example.com:8080"},
      {"https://example.com:443/a", "https://example.com"},
      {"http://example.com:80/a", "http://example.com"},
      {"ftp://example.com/", nullptr},
      {"about:passwords", nullptr},
      {"file:///RAM:x.html", nullptr},
      {"httpx://example.com/", nullptr},
  };
  for (const auto& c : cases) {
    char out[128] = "unchanged";
    const int r = pw_site(c.url, out, sizeof out);
    EXPECT_EQ(r, c.site ? 1 : 0) << c.url;
    if (c.site) {
      EXPECT_STREQ(out, c.site) << c.url;
    }
  }
}

}  // namespace
