# Feed fixtures and what independent readers make of them.
#   feeds.py gen DIR       writes the fixtures (RSS 2.0, RSS 1.0, Atom, two 8-bit charsets, hostile content)
#   feeds.py expect FILE   prints the start page's text lines as feedparser (links, dates) and xmllint (exact
#                          element texts of the titles) read the feed
import os
import re
import subprocess
import sys
import xml.etree.ElementTree as ET

RSS10 = 'http://purl.org/rss/1.0/'
RDF = 'http://www.w3.org/1999/02/22-rdf-syntax-ns#'
DC = 'http://purl.org/dc/elements/1.1/'
ATOM = 'http://www.w3.org/2005/Atom'
CONTENT = 'http://purl.org/rss/1.0/modules/content/'

HOSTILE = ('<p onclick="steal()" style="color:red">Hi <b>there</b></p>'
           '<script>alert(1)</script><iframe src="http://evil.example/"></iframe>'
           '<img src="http://img.example/a.png" onerror="alert(2)" alt="a &quot;q&quot;">'
           '<a href="javascript:alert(3)">j</a><a href=" JaVa&#x09;ScRipt:alert(4)">k</a>'
           '<a href="&#106;avascript:alert(5)">m</a><a href="data:text/html,x">d</a>'
           '<a href="http://ok.example/a?b=1&amp;c=2" title="t">ok</a><a href="/rel/x">rel</a>'
           '<object data="x.swf"><embed src="x.swf"></object><form action="http://f/"><input name="q">'
           '<button>b</button></form><style>body{display:none}</style>'
           '<svg><script>alert(6)</script></svg><div onmouseover=alert(7)>x</div><!-- <script>c</script> -->'
           '<table><tr><td>cell</td></tr></table><a href=javascript:alert(8)>u</a>'
           '<img src=x:y onerror=alert(9)><scr<script>ipt>alert(10)</script><p>end</p>')


def sub(parent, tag, text=None, **attrs):
    e = ET.SubElement(parent, tag, attrs)
    if text is not None:
        e.text = text
    return e


def cdata(data, marks):
    for k, v in marks.items():
        data = data.replace(k.encode(), b'<![CDATA[' + v.encode() + b']]>')
    return data


def rss2(items, title='Kanał testowy & co', encoding='utf-8', extra=None):
    ET.register_namespace('content', CONTENT)
    ET.register_namespace('dc', DC)
    rss = ET.Element('rss', version='2.0')
    ch = sub(rss, 'channel')
    sub(ch, 'title', title)
    sub(ch, 'link', 'http://news.example/')
    sub(ch, 'description', 'Opis <kanału> "x"')
    for it in items:
        i = sub(ch, 'item')
        for k, v in it:
            if k == 'guid':
                sub(i, 'guid', v[0], isPermaLink=v[1])
            else:
                sub(i, k, v)
    return ET.tostring(rss, encoding=encoding, xml_declaration=True)


def gen(d):
    os.makedirs(d, exist_ok=True)

    def put(name, data):
        with open(os.path.join(d, name), 'wb') as f:
            f.write(data)

    data = rss2([
        [('title', 'Pierwszy <wpis> & "cytat"'), ('link', 'http://news.example/1?a=1&b=2'),
         ('pubDate', 'Tue, 10 Jun 2025 14:05:00 +0200'), ('description', '<p>Treść <i>pierwsza</i></p>'),
         ('{%s}creator' % DC, 'Anna')],
        [('title', '@@C1@@'), ('link', 'https://news.example/2'), ('{%s}date' % DC, '2025-06-10T14:05:00Z'),
         ('{%s}encoded' % CONTENT, '@@C2@@')],
        [('title', 'Emoji \U0001F600 i ąę'), ('guid', ('http://news.example/g3', 'true'))],
        [('title', 'Bez adresu'), ('guid', ('tag:news.example,2025:4', 'false')), ('pubDate', 'wczoraj')],
        [('link', 'http://news.example/5')],
        [('description', 'nic')],
    ])
    put('rss2.xml', cdata(data, {'@@C1@@': 'Tom & Jerry &amp; more', '@@C2@@': '<p>Zawartość <b>pełna</b></p>'}))
    # Every character outside ASCII as a numeric reference, a comment and a byte order mark in front.
    data = rss2([[('title', 'Gwiazda \U0001F31F \u017c\u00f3\u0142w'), ('link', 'http://news.example/s')]],
                title='Znaki \U00010348', encoding='us-ascii')
    put('refs.xml', b'\xef\xbb\xbf' + data.replace(b'?>', b'?>\n<!-- a > b -->\n', 1))
    for enc, name in (('windows-1250', 'cp1250.xml'), ('iso-8859-2', 'latin2.xml')):
        put(name, rss2([[('title', 'Zażółć gęślą jaźń \u20ac' if enc == 'windows-1250' else 'Zażółć gęślą jaźń'),
                         ('link', 'http://pl.example/a')],
                        [('title', 'Łódź \U0001F600'), ('link', 'http://pl.example/b')]],
                       title='Wiadomości ęą', encoding=enc))

    ET.register_namespace('', RSS10)
    ET.register_namespace('rdf', RDF)
    ET.register_namespace('dc', DC)
    root = ET.Element('{%s}RDF' % RDF)
    ch = sub(root, '{%s}channel' % RSS10, **{'{%s}about' % RDF: 'http://rdf.example/'})
    sub(ch, '{%s}title' % RSS10, 'RDF kanał')
    sub(ch, '{%s}link' % RSS10, 'http://rdf.example/')
    sub(ch, '{%s}description' % RSS10, 'Kanał RSS 1.0')
    items = sub(ch, '{%s}items' % RSS10)
    seq = sub(items, '{%s}Seq' % RDF)
    for n in range(1, 4):
        sub(seq, '{%s}li' % RDF, **{'{%s}resource' % RDF: 'http://rdf.example/%d' % n})
    for n in range(1, 4):
        i = sub(root, '{%s}item' % RSS10, **{'{%s}about' % RDF: 'http://rdf.example/%d' % n})
        sub(i, '{%s}title' % RSS10, 'Wpis RDF %d' % n)
        sub(i, '{%s}link' % RSS10, 'http://rdf.example/%d' % n)
        sub(i, '{%s}date' % DC, '2024-0%d-0%dT0%d:30:00+01:00' % (n, n, n))
    put('rdf.xml', ET.tostring(root, encoding='utf-8', xml_declaration=True))

    ET.register_namespace('', ATOM)
    feed = ET.Element('{%s}feed' % ATOM)
    sub(feed, '{%s}title' % ATOM, 'Atom & kanał')
    sub(feed, '{%s}subtitle' % ATOM, 'Podtytuł')
    sub(feed, '{%s}link' % ATOM, href='http://atom.example/')
    sub(feed, '{%s}updated' % ATOM, '2025-01-01T00:00:00Z')
    e = sub(feed, '{%s}entry' % ATOM)
    sub(e, '{%s}title' % ATOM, 'Wpis z edycją')
    sub(e, '{%s}link' % ATOM, rel='edit', href='http://atom.example/edit/1')
    sub(e, '{%s}link' % ATOM, href='http://atom.example/1')
    sub(e, '{%s}id' % ATOM, 'urn:1')
    sub(e, '{%s}updated' % ATOM, '2025-06-10T14:05:00Z')
    a = sub(e, '{%s}author' % ATOM)
    sub(a, '{%s}name' % ATOM, 'Jan "J" Kowalski')
    sub(e, '{%s}content' % ATOM, '<p>HTML <em>treść</em></p><script>x()</script>', type='html')
    e = sub(feed, '{%s}entry' % ATOM)
    sub(e, '{%s}title' % ATOM, 'Drugi')
    sub(e, '{%s}link' % ATOM, rel='alternate', type='text/html', href='https://atom.example/2')
    sub(e, '{%s}id' % ATOM, 'urn:2')
    sub(e, '{%s}published' % ATOM, '2024-12-24T18:00:00+01:00')
    sub(e, '{%s}summary' % ATOM, 'Tylko streszczenie')
    put('atom.xml', ET.tostring(feed, encoding='utf-8', xml_declaration=True))

    data = rss2([[('title', 'Zły <img src=x onerror=alert(1)>'), ('link', 'javascript:alert(3)'),
                  ('description', HOSTILE), ('{%s}encoded' % CONTENT, '@@H@@')],
                 [('title', 'Drugi zły'), ('link', ' http://ok.example/x" onmouseover="alert(1)'),
                  ('description', HOSTILE)]], title='Zły <script>alert(0)</script>')
    put('hostile.xml', cdata(data, {'@@H@@': HOSTILE + '<script>alert(11)</script>'}))


def xpath(path, expr):
    out = subprocess.run(['xmllint', '--xpath', expr, path], capture_output=True, check=True).stdout
    return out.decode('utf-8')


def line_text(s):
    s = re.sub(r'<[^>]*>', '', s)
    return re.sub(r'\s+', ' ', s).strip()


def line_date(s):
    s = s or ''
    if len(s) >= 16 and s[4] == '-' and s[10] == 'T':
        s = s[:10] + ' ' + s[11:16]
    elif len(s) >= 22 and s[3] == ',':
        s = s[5:16] + ' ' + s[17:22]
    else:
        s = s[:30]
    return re.sub(r'[\t\r\n]', ' ', s)


def expect(path):
    import feedparser
    f = feedparser.parse(path)
    atom = f.version.startswith('atom')
    item = "(//*[local-name()='%s'])" % ('entry' if atom else 'item')
    lines = []
    title = line_text(xpath(path, "string(//*[local-name()='%s']/*[local-name()='title'])"
                            % ('feed' if atom else 'channel')))
    if title:
        lines.append('T\t%s\n' % title)
    for n, e in enumerate(f.entries, 1):
        t = line_text(xpath(path, "string(%s[%d]/*[local-name()='title'])" % (item, n)))
        link = e.get('link', '')
        if not re.match(r'(?i)https?://', link):
            link = ''
        link = re.split(r'\s', link)[0]
        if not t:
            t = link
        if not t and not link:
            continue
        if atom:
            date = e.get('updated') or e.get('published')
        else:
            date = e.get('published') or e.get('updated')
        lines.append('I\t%s\t%s\t%s\n' % (t, link, line_date(date)))
    sys.stdout.write(''.join(lines))


if __name__ == '__main__':
    if sys.argv[1] == 'gen':
        gen(sys.argv[2])
    else:
        expect(sys.argv[2])
