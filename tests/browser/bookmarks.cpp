// Bookmarks: the file and its operations, the import of other browsers' exports against Python's readers, site
// icons from a loopback server, and a damaged or full disk that keeps what the user had.
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "base/charset.h"
#include "base/lang.h"
#include "base/zone.h"
#include "browser/browser.h"
#include "kvhost/dos_fault.h"
#include "support/peers.h"
#include "tests/browser/user_pages.h"

namespace {

// A small HTTP server in Python. The paths it does not know get a 404 with an empty body, which is
// what an icon search runs into on the /p/ pages. Its icon is 16x16 RGBA in one opaque colour
// (200, 30, 30), so any pixel can be checked after scaling. The handler keeps the bytes left over
// from one request for the next on the same connection.
const char* k_peer = R"PY(
import sys
sys.path.insert(0, sys.argv[0].rsplit('/', 1)[0])
from peerlib import serve_forever, read_request
import base64, struct, zlib
port = int(sys.argv[1])
def png(w, h):
    raw = b''.join(b'\0' + bytes([200, 30, 30, 255]) * w for _ in range(h))
    def ch(t, d): return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)
    return b'\x89PNG\r\n\x1a\n' + ch(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 6, 0, 0, 0)) + \
        ch(b'IDAT', zlib.compress(raw)) + ch(b'IEND', b'')
def page(body, ctype='text/html; charset=utf-8'):
    return b'HTTP/1.1 200 OK\r\nContent-Type: ' + ctype.encode() + b'\r\nContent-Length: ' + \
        str(len(body)).encode() + b'\r\n\r\n' + body
def answer(path):
    if path == '/iconpage': return page(b'<html><head><title>Iconed</title><link rel=icon href="/img/i.png"></head><p>x')
    if path == '/img/i.png': return page(png(16, 16), 'image/png')
    if path.startswith('/p/'): return page(('<title>Page %s</title><p>words of %s' % (path, path)).encode())
    return b'HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n'
def handler(c):
    buf = b''
    try:
        while True:
            r = read_request(c, buf)
            if r is None: return
            head, raw, buf = r
            c.sendall(answer(head.split(b' ')[1].decode()))
    except OSError:
        pass
serve_forever(port, handler)
)PY";

// One peer process serves the whole suite, so its port and handle are static, while the bookmarks
// file is rewritten by the tests through put(). A test that relies on the file's contents should
// set them itself first.
class Bookmarks : public up::BrowserTest {
 protected:
  // The base fixture is set up first. The port must be known before the script starts, because it
  // is passed to the script and later built into each address by u().
  static void SetUpTestSuite() {
    up::BrowserTest::SetUpTestSuite();
    port_ = kvt::free_port();
    server_ = new kvt::Proc;
    ASSERT_TRUE(kvt::spawn_script(*server_, kvt::tmpdir("peer"), "peer.py", k_peer, port_));
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  // The fault is cleared before the base teardown, so a test that stopped early at an ASSERT does
  // not leave its disk error active for the teardown or for the next test.
  void TearDown() override {
    kvh_dos_fault(nullptr, KVH_FAULT_NONE, 0);
    up::BrowserTest::TearDown();
  }
  static std::string u(const std::string& path) { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  // Reads the file by its host path instead of through the br_ functions, so the expectations see
  // the bytes on disk and not the browser's own view of them.
  static std::string file() {
    std::string s;
    kvt::read_file(up::user_host("Bookmarks.txt"), s);
    return s;
  }
  static void put(const std::string& s) { kvt::write_file(up::user_host("Bookmarks.txt"), s); }
  // A tab record showing an address, for the operations on the current page.
  std::unique_ptr<Tab> tab(const char* url, const char* title) {
    // The record is only zeroed and given an address and a title: it has no document, layout or
    // zone. It suits calls that look at these two strings; LifeThroughTheListPageAndRestarts uses
    // a really loaded tab. The memset relies on Tab staying a plain struct.
    auto t = std::make_unique<Tab>();
    memset(t.get(), 0, sizeof(Tab));
    snprintf(t->url, sizeof t->url, "%s", url);
    snprintf(t->title, sizeof t->title, "%s", title);
    return t;
  }
  static int port_;
  static kvt::Proc* server_;
};
int Bookmarks::port_;
kvt::Proc* Bookmarks::server_;

// Adding has to repair the missing line end first, or the new address would be glued to the title
// AX. A title's TAB, CR and LF each become one space, because TAB separates the fields and LF ends
// the record; the CR LF pair therefore gives two spaces.
TEST_F(Bookmarks, AddTestAndList) {
  put("http://a/x\tAX");  // the last line has no LF
  auto t = tab("http://a/", "Tab\ttitle\r\nwith breaks");
  EXPECT_FALSE(br_bookmark_has("http://a/"));  // only the beginning of a bookmarked address
  ASSERT_EQ(br_bookmark_add(&b_, t.get()), 1);
  EXPECT_EQ(file(), "http://a/x\tAX\nhttp://a/\tTab title  with breaks\n");
  // The expected message is built from the translated format by replacing its two characters %s,
  // so the check holds in whichever language is active.
  EXPECT_EQ(up::g_status.back(), std::string(TR("Dodano do zakladek: %s")).replace(
                                     std::string(TR("Dodano do zakladek: %s")).find("%s"), 2, "Tab title  with breaks"));
  EXPECT_TRUE(br_bookmark_has("http://a/"));
  // A duplicate is refused with a return of 0 and its own message; the file keeps a single line
  // for the address.
  EXPECT_EQ(br_bookmark_add(&b_, t.get()), 0);
  EXPECT_EQ(up::g_status.back(), TR("Strona jest juz w zakladkach"));
  // Refused addresses: the blank page, an empty string, and one holding a control character.
  for (const char* refused : {"about:blank", "", "http://a/\x01"}) {
    auto r = tab(refused, "t");
    EXPECT_EQ(br_bookmark_add(&b_, r.get()), 0) << refused;
  }
  EXPECT_FALSE(br_bookmark_has(nullptr));
  EXPECT_FALSE(br_bookmark_has(""));

  put("http://x/\t\r\n\nhttp://y/ \r\tWhy\r\n\tno address\nhttp://z/\n");
  BookmarkItem items[8];
  ASSERT_EQ(br_bookmarks(items, 8), 3);
  EXPECT_STREQ(items[0].url, "http://x/");
  EXPECT_STREQ(items[0].title, "x");  // the host stands in for an empty title
  EXPECT_STREQ(items[1].url, "http://y/");
  EXPECT_STREQ(items[1].title, "Why");
  EXPECT_STREQ(items[2].title, "z");
  // The second argument is the capacity of the array: with three bookmarks in the file and room
  // for two, two are returned.
  EXPECT_EQ(br_bookmarks(items, 2), 2);
}

TEST_F(Bookmarks, RenameDeleteAndLimits) {
  put("http://a/\tA\nhttp://b/\tB\n");
  // The new name is cleaned like this: leading spaces stay, the TAB becomes a space, the control
  // byte 1 is dropped, and then the trailing spaces go, leaving two spaces and "New name".
  ASSERT_EQ(br_bookmark_rename(&b_, "http://a/", "  New\tname \x01 "), 1);
  EXPECT_EQ(file(), "http://a/\t  New name\nhttp://b/\tB\n");
  EXPECT_EQ(br_bookmark_rename(&b_, "http://c/", "x"), 0);
  EXPECT_EQ(br_bookmark_rename(&b_, "", "x"), 0);
  ASSERT_EQ(br_bookmark_del(&b_, "http://a/"), 1);
  EXPECT_EQ(file(), "http://b/\tB\n");
  EXPECT_EQ(br_bookmark_del(&b_, "http://a/"), 0);
  // br_bm_ver is the change counter. It must grow with a deletion, even one that removes the whole
  // file, so that a holder of an older number can tell that the list has changed.
  const int32_t ver = br_bm_ver;
  ASSERT_EQ(br_bookmark_del(&b_, "http://b/"), 1);
  EXPECT_FALSE(plat_exists("PROGDIR:User/Bookmarks.txt"));  // the only one: the file goes
  EXPECT_GT(br_bm_ver, ver);

  // A full file refuses an addition and a rename that would grow it.
  std::string full;
  // Lines are added until fewer than about 40 bytes remain. A line here is much shorter than 40
  // bytes, so the loop cannot run past BM_TEXT, and the subtraction below cannot wrap. The filler
  // line and its LF then bring the text to exactly BM_TEXT bytes.
  for (int i = 0; full.size() < size_t(BM_TEXT) - 40; i++) full += "http://h/" + std::to_string(i) + "\tt\n";
  full += std::string(size_t(BM_TEXT) - full.size() - 1, 'x') + "\n";
  put(full);
  auto t = tab("http://new/", "a long enough title");
  EXPECT_EQ(br_bookmark_add(&b_, t.get()), 0);
  EXPECT_EQ(up::g_status.back(), TR("Za duzo zakladek"));
  // Replacing the title "t" with these 14 characters would add 13 bytes to a text that has no room
  // left, so the rename must fail and leave every byte in place.
  EXPECT_EQ(br_bookmark_rename(&b_, "http://h/0", "a longer title"), 0);
  EXPECT_EQ(file(), full);
}

// Positions count bookmarks, not lines, and the target is the final position. In the third case C
// has index 2 although it stands on the fourth line; moving it to 0 keeps the blank line after B.
// A null "after" means the file must stay as it was: same position, negative index, or a target
// past the end.
TEST_F(Bookmarks, MoveKeepsEveryLine) {
  struct Case {
    const char* before;
    int from, to;
    int result;
    const char* after;
  } cases[] = {
      {"A\tx\nB\tx\nC\tx\n", 0, 2, 1, "B\tx\nC\tx\nA\tx\n"},
      {"A\tx\nB\tx\n\nC\tx\n", 0, 2, 1, "B\tx\n\nC\tx\nA\tx\n"},
      {"A\tx\nB\tx\n\nC\tx\n", 2, 0, 1, "C\tx\nA\tx\nB\tx\n\n"},
      {"A\tx\nB\tx\n", 1, 1, 0, nullptr},
      {"A\tx\nB\tx\n", -1, 0, 0, nullptr},
      {"A\tx\nB\tx\n", 0, 2, 0, nullptr},
  };
  for (const Case& c : cases) {
    put(c.before);
    EXPECT_EQ(br_bookmark_move(c.from, c.to), c.result) << c.before << c.from << c.to;
    EXPECT_EQ(file(), c.after ? c.after : c.before) << c.before << c.from << c.to;
  }
  std::string many;
  for (int i = 0; i < 4000; i++) many += "http://h/" + std::to_string(i) + "\tt\n";
  put(many);
  ASSERT_EQ(br_bookmark_move(0, 3999), 1);
  const std::string f = file();
  EXPECT_EQ(f.size(), many.size());
  EXPECT_EQ(f.rfind("http://h/0\tt\n"), f.size() - 13);
  EXPECT_EQ(f.find("http://h/1\t"), 0u);
}

// The same export read by Python's html.parser and json under the import's rules gives the same lines.
TEST_F(Bookmarks, ImportMatchesPythonReaders) {
  // The sample holds character references, including ones for NUL, a surrogate and a value beyond
  // Unicode, a TAB inside a name, an empty name, addresses with schemes that are not imported, and
  // one address that is already bookmarked, twice.
  const std::string dir = kvt::tmpdir("import");
  const std::string upper =
      "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">\n"
      "<TITLE>Bookmarks</TITLE><H1>Bookmarks</H1><DL><p>\n"
      "<DT><H3 ADD_DATE=\"1\">Folder</H3><DL><p>\n"
      "<DT><A HREF=\"https://www.debian.org/\" ADD_DATE=\"1\">Debian &amp; friends</A>\n"
      "<DT><A HREF=\"http://x/a?b=1&amp;c=&quot;2&quot;\" ICON=\"data:x\">Za\xc5\xbc\xc3\xb3\xc5\x82\xc4\x87 &#261;&#x105; &lt;b&gt;</A>\n"
      "<DT><A HREF=\"http://bad/&#0;&#xD800;&#x110000;\">  spaced\tname  </A>\n"
      "<DT><A HREF=\"javascript:alert(1)\">script</A>\n"
      "<DT><A HREF=\"file:///etc/passwd\">file</A>\n"
      "<DT><A HREF=\"ftp://ftp.debian.org/\"></A>\n"
      "<DT><A HREF=\"https://www.debian.org/\">again</A>\n"
      "<DT><A HREF=\"gemini://g/\">Gem</A>\n"
      "</DL><p></DL><p>\n";
  // The same export with lower-case tags and attribute names must give the same result. The
  // replacement loop ends because the lower-case text no longer contains the string searched for.
  std::string lower = upper;
  for (const char* from : {"<A ", "</A>", "HREF="}) {
    std::string to = from;
    for (char& c : to) c = char(tolower(c));
    for (size_t p; (p = lower.find(from)) != std::string::npos;) lower.replace(p, strlen(from), to);
  }
  // The JSON sample begins with a byte order mark. It has a nested folder, escaped quotes and TAB,
  // a surrogate pair in both name and address, and a meta_info object whose inner name must not
  // replace the bookmark's own name.
  const std::string json =
      "\xef\xbb\xbf{\"roots\": {\"bookmark_bar\": {\"children\": [\n"
      " {\"date_added\": \"1\", \"name\": \"Gw\\u0105zdka \\\"q\\\"\\ttab\", \"type\": \"url\", \"url\": \"https://a.example/\\u0105\"},\n"
      " {\"children\": [{\"name\": \"Inner\", \"type\": \"url\", \"url\": \"http://inner/\"}], \"name\": \"Folder\", \"type\": \"folder\"},\n"
      " {\"meta_info\": {\"name\": \"not this\"}, \"name\": \"Own name\", \"type\": \"url\", \"url\": \"http://own/\"},\n"
      " {\"name\": \"Pair \\ud83d\\ude00\", \"type\": \"url\", \"url\": \"http://emoji/\\ud83d\\ude00\"},\n"
      " {\"name\": \"JS\", \"type\": \"url\", \"url\": \"javascript:void(0)\"}\n"
      "], \"name\": \"Bar\", \"type\": \"folder\"}}, \"version\": 1}\n";
  kvt::write_file(dir + "/upper.html", upper);
  kvt::write_file(dir + "/lower.html", lower);
  kvt::write_file(dir + "/b.json", json);
  // The reference reader. Its arguments are the export, a flag for Latin-2 and a file of addresses
  // already present. It drops addresses of 255 bytes or more and repeats, turns a no-break space
  // into a space, cuts names to 120 bytes, and uses the address when a name comes out empty. A
  // change to the import's rules has to be made here too.
  static const char kRef[] = R"PY(
import sys, json, html.parser
path, latin2 = sys.argv[1], sys.argv[2] == '1'
data = open(path, 'rb').read().decode('utf-8-sig', errors='replace')
found = []
if data.lstrip().startswith('{'):
    def walk(o):
        if isinstance(o, dict):
            if isinstance(o.get('url'), str): found.append((o['url'], o.get('name', '') if isinstance(o.get('name'), str) else ''))
            for v in o.values(): walk(v)
        elif isinstance(o, list):
            for v in o: walk(v)
    walk(json.loads(data))
else:
    class P(html.parser.HTMLParser):
        def __init__(self):
            super().__init__(); self.href = None; self.text = ''
        def handle_starttag(self, tag, attrs):
            if tag == 'a': self.href = dict(attrs).get('href'); self.text = ''
        def handle_data(self, d):
            if self.href is not None: self.text += d
        def handle_endtag(self, tag):
            if tag == 'a' and self.href is not None: found.append((self.href, self.text)); self.href = None
    p = P(); p.feed(data); p.close()
def clean(s):
    s = s.replace('\xa0', ' ')
    s = ''.join(' ' if c in '\t\r\n' else c for c in s if c in '\t\r\n' or not (ord(c) < 32 or ord(c) == 127))
    return s.rstrip(' ')
out, seen = b'', set(open(sys.argv[3], encoding='utf-8').read().split('\n'))
for url, name in found:
    url, name = clean(url), clean(name)
    if not url.startswith(('http://', 'https://', 'ftp://', 'gemini://')) or len(url.encode()) >= 255: continue
    if url in seen: continue
    seen.add(url)
    # Characters the display charset lacks are left out, as the display conversion does.
    n = name.encode('iso-8859-2' if latin2 else 'latin-1', errors='ignore').rstrip(b' ') or url.encode()
    n = n[:120]
    out += url.encode() + b'\t' + n + b'\n'
sys.stdout.buffer.write(out)
)PY";
  kvt::write_file(dir + "/ref.py", kRef);
  const struct {
    const char* name;
    const std::string& text;
    // How many entries the message must report as skipped repeats. Both HTML files list the Debian
    // address twice and it is already bookmarked, so both count; the JSON has none.
    int dups;
  } files[] = {{"upper.html", upper, 2}, {"lower.html", lower, 2}, {"b.json", json, 0}};
  plat_mkdir("PROGDIR:In");
  for (const auto& f : files) {
    // Each round starts from the same single bookmark, and have.txt tells the Python reader about
    // it, so both sides skip the same address.
    put("https://www.debian.org/\tDebian\n");
    kvt::write_file(dir + "/have.txt", "https://www.debian.org/");
    std::string want;
    ASSERT_EQ(kvt::run({kvt::python(), dir + "/ref.py", dir + "/" + f.name, "1", dir + "/have.txt"}, &want), 0);
    // An empty reference would make the comparison below pass without showing anything, so it
    // stops the test.
    ASSERT_NE(want, "") << f.name;
    kvt::write_file(kvt::root() + "/Progdir/In/" + f.name, f.text);
    ASSERT_EQ(br_bookmarks_import(&b_, (std::string("PROGDIR:In/") + f.name).c_str()), 1) << f.name << " " << up::g_status.back();
    const std::string got = file();
    EXPECT_EQ(got, "https://www.debian.org/\tDebian\n" + want) << f.name;
    // Every address is UTF-8 whatever its references said.
    for (size_t p = 0; p < got.size();) {
      // Only the part before the TAB is checked. The title is stored in the display charset, where
      // a byte such as B1 is valid but is not UTF-8.
      const size_t tab = got.find('\t', p), nl = got.find('\n', p);
      EXPECT_TRUE(valid_utf8(got.data() + p, tab - p)) << got.substr(p, tab - p);
      p = nl + 1;
    }
    // The reference writes one line per bookmark, so its line feeds give the number the status
    // message must name.
    int added = 0;
    for (char c : want) added += c == '\n';
    char msg[200];
    snprintf(msg, sizeof msg, TR("Zaimportowano zakladek: %d (pominiete powtorki: %d)"), added, f.dups);
    EXPECT_EQ(up::g_status.back(), msg) << f.name;
  }
  // The Latin-2 name of U+0105 is its byte.
  EXPECT_NE(file().find("Gw\xb1zdka \"q\" tab"), std::string::npos) << file();

  // A file without links and a missing file both return 0 and leave the present bookmarks alone.
  put("http://keep/\tk\n");
  kvt::write_file(kvt::root() + "/Progdir/In/none.html", "<p>no links here</p>");
  EXPECT_EQ(br_bookmarks_import(&b_, "PROGDIR:In/none.html"), 0);
  EXPECT_EQ(br_bookmarks_import(&b_, "PROGDIR:In/missing.html"), 0);
  EXPECT_EQ(file(), "http://keep/\tk\n");
}

// The whole-file writes: a full disk or an unreadable file leaves the old file byte for byte.
TEST_F(Bookmarks, DamagedDiskKeepsTheOldFile) {
  const std::string before = "http://a/\tA\nhttp://b/\tB\nhttp://c/\tC\n";
  plat_mkdir("PROGDIR:In");
  kvt::write_file(kvt::root() + "/Progdir/In/imp.html", "<A HREF=\"http://new/\">New</A>");
  auto t = tab("http://new/", "New");
  // Each operation is wrapped as a call without arguments, so all five go through the same fault
  // checks. The lambdas hold references to b_ and t, which outlive the table.
  struct Op {
    const char* name;
    std::function<int()> run;
  } ops[] = {
      {"add", [&] { return br_bookmark_add(&b_, t.get()); }},
      {"rename", [&] { return br_bookmark_rename(&b_, "http://b/", "Bee"); }},
      {"delete", [&] { return br_bookmark_del(&b_, "http://b/"); }},
      {"move", [&] { return br_bookmark_move(0, 2); }},
      {"import", [&] { return br_bookmarks_import(&b_, "PROGDIR:In/imp.html"); }},
  };
  // Both kinds of failure are tried on all operations. The read fault is aimed at the bookmarks
  // file itself, the full disk at the name user_host gives for an empty string.
  for (int kind : {KVH_FAULT_FULL, KVH_FAULT_READ}) {
    for (const Op& op : ops) {
      put(before);
      // Cleared so that the search below sees just this operation's messages.
      up::g_status.clear();
      kvh_dos_fault(up::user_host(kind == KVH_FAULT_READ ? "Bookmarks.txt" : "").c_str(), kind, 7);
      EXPECT_EQ(op.run(), 0) << op.name << kind;
      // The fault is lifted before file() reads the result and before the next round writes its
      // starting text.
      kvh_dos_fault(nullptr, KVH_FAULT_NONE, 0);
      EXPECT_EQ(file(), before) << op.name << kind;
      // The first ten characters of the translated success message, enough to recognise it without
      // the title. A failed write must not announce that a bookmark was added.
      const std::string added = std::string(TR("Dodano do zakladek: %s")).substr(0, 10);
      for (const std::string& s : up::g_status) EXPECT_EQ(s.find(added), std::string::npos) << s;
    }
  }
  // An unreadable file is never deleted by an operation that empties the text.
  put("http://only/\to\n");
  // Deleting the last bookmark normally removes the file. When the read fails, the text in memory
  // is empty for another reason, and treating that as an empty list would destroy the user's
  // bookmarks.
  kvh_dos_fault(up::user_host("Bookmarks.txt").c_str(), KVH_FAULT_READ, 0);
  EXPECT_EQ(br_bookmark_del(&b_, "http://only/"), 0);
  EXPECT_FALSE(br_bookmark_has("http://only/"));
  kvh_dos_fault(nullptr, KVH_FAULT_NONE, 0);
  EXPECT_EQ(file(), "http://only/\to\n");
  // Longer than what is read, or holding a NUL the text would end at: the same.
  for (const std::string& damaged : {"http://big/\tb\n" + std::string(64000, 'x') + "\n",
                                     std::string("http://big/\tb\n\0http://after/\ta\n", 30)}) {
    put(damaged);
    EXPECT_EQ(br_bookmark_del(&b_, "http://big/"), 0);
    EXPECT_EQ(br_bookmark_add(&b_, t.get()), 0);
    EXPECT_EQ(br_bookmark_move(0, 1), 0);
    EXPECT_EQ(file(), damaged);
  }
}

TEST_F(Bookmarks, SiteIcons) {
  char id[12];
  // The id names the files in the Icons directory, so its value for a given text is fixed here:
  // another result would no longer find icons already stored.
  icon_id("abc", id);
  EXPECT_STREQ(id, "0b885c8b");
  plat_mkdir("PROGDIR:Icons");
  const std::string page = u("/iconpage");
  ASSERT_TRUE(favicon_fetch(&b_, page.c_str(), id));
  // The pixels are read before the zone passed to br_bm_icon is destroyed. The icon has one
  // colour, so scaling from 16 to 32 leaves red 200 and blue 30 in the first pixel.
  Zone* z = zone_create("t", 0);
  uint8_t* rgb = nullptr;
  ASSERT_TRUE(br_bm_icon(z, page.c_str(), 0xFFFFFF, 32, &rgb));
  EXPECT_EQ(rgb[0], 200);  // the icon's red, scaled to 32x32
  EXPECT_EQ(rgb[2], 30);
  zone_destroy(z);
  // No icon anywhere: the marker, and the next try gives up at once.
  const std::string none = u("/p/none");
  EXPECT_FALSE(favicon_fetch(&b_, none.c_str(), id));
  icon_id(none.c_str(), id);
  EXPECT_TRUE(plat_exists((std::string("PROGDIR:Icons/") + id + ".no").c_str()));
  EXPECT_FALSE(favicon_fetch(&b_, "about:home", id));
}

// A bookmark added from a loaded page, moved past line 512, renamed and deleted through the links of
// about:bookmarks, each step surviving a restart.
TEST_F(Bookmarks, LifeThroughTheListPageAndRestarts) {
  std::string many;
  for (int i = 0; i < 600; i++) many += "http://h/" + std::to_string(i) + "\tt\n";
  put(many);
  Tab* t = br_new_tab(&b_, u("/p/one").c_str());
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(br_bookmark_add(&b_, t), 1);
  ASSERT_EQ(br_bookmark_move(600, 550), 1);
  restart();
  BookmarkItem items[700];
  ASSERT_EQ(br_bookmarks(items, 700), 601);
  EXPECT_EQ(std::string(items[550].url), u("/p/one"));
  EXPECT_EQ(std::string(items[550].title), "Page /p/one");

  // The page holds the bookmark's commands in the form its links give them.
  Tab* list = br_new_tab(&b_, "about:bookmarks");
  ASSERT_NE(list, nullptr);
  // The address is percent-encoded into a fixed buffer to build the command parameters. The buffer
  // is terminated before use, so it is a valid string from the start.
  char mem[512];
  StrBuf sb{mem, 0, sizeof mem};
  mem[0] = 0;
  sb_pct(&sb, u("/p/one").c_str());
  const std::string pct = mem;
  ASSERT_NE(page("about:bookmarks").find("about:bookmarks?edit=http://h/0\""), std::string::npos);
  // What the rename form sends.
  ASSERT_EQ(br_follow_link(&b_, list, ("about:bookmarks?ren=" + pct + "&title=Renamed+%C5%BC").c_str()), 1);
  // The tab ends at the plain list address and not at the command, so the command does not stay
  // behind as the page's address.
  EXPECT_STREQ(list->url, "about:bookmarks");
  restart();
  ASSERT_EQ(br_bookmarks(items, 700), 601);
  // The form encoding is undone: the plus became a space and %C5%BC the two UTF-8 bytes.
  EXPECT_STREQ(items[550].title, "Renamed \xc5\xbc");
  list = br_new_tab(&b_, "about:bookmarks");
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(br_follow_link(&b_, list, ("about:bookmarks?del=" + pct).c_str()), 1);
  restart();
  EXPECT_FALSE(br_bookmark_has(u("/p/one").c_str()));
  // With the one bookmark gone the file must equal the starting text byte for byte, so neither the
  // move nor the rename disturbed another line.
  EXPECT_EQ(br_bookmarks(items, 700), 600);
  EXPECT_EQ(file(), many);
  // A web page's link to the same command changes nothing.
  Tab* web = br_new_tab(&b_, u("/p/two").c_str());
  ASSERT_NE(web, nullptr);
  // The return value is left unchecked, as what matters is that the bookmark is still there: the
  // command is honoured from the list page but not from a page that came over HTTP.
  br_follow_link(&b_, web, "about:bookmarks?del=http://h/0");
  EXPECT_TRUE(br_bookmark_has("http://h/0"));
}

}  // namespace
