# Reads a page built by a site feature as a browser would (html5lib) and prints what it holds, one fact a line:
#   bad <what>            active content: a script-like element, an event or style attribute, or an address
#                         that is neither http(s) nor relative
#   href <value>          every link target, in document order
#   src <value>           every image source
#   text <tag> <text>     the text of every h2, h3 and b element (white space collapsed)
#   row <b>\t<small>      per table row, the texts of the bold and the small element of its last cell
#   charset <value>       the charset the page declares, if any
import re
import sys

import html5lib

ACTIVE = {'script', 'style', 'iframe', 'frame', 'frameset', 'object', 'embed', 'applet', 'form', 'input',
          'button', 'select', 'textarea', 'svg', 'math', 'base', 'link', 'noscript', 'template'}


def text(el):
    return '' if el is None else re.sub(r'\s+', ' ', ''.join(el.itertext())).strip()


def main(path, encoding):
    with open(path, 'rb') as f:
        doc = html5lib.parse(f.read(), treebuilder='etree', namespaceHTMLElements=False,
                             transport_encoding=encoding)
    out = []
    for el in doc.iter():
        tag = el.tag if isinstance(el.tag, str) else ''
        if tag in ACTIVE and tag not in allowed:
            out.append('bad element %s' % tag)
        for k, v in el.attrib.items():
            if k.lower().startswith('on') or k.lower() == 'style':
                out.append('bad attribute %s=%s' % (k, v))
            if k in ('href', 'src', 'action', 'data', 'formaction'):
                addr = re.sub(r'[\t\n\r]', '', v).strip()
                scheme = re.match(r'([A-Za-z][A-Za-z0-9+.-]*):', addr)
                if scheme and scheme.group(1).lower() not in ('http', 'https', 'about'):
                    out.append('bad address %s' % v)
        if tag == 'a' and 'href' in el.attrib:
            out.append('href %s' % el.attrib['href'])
        if tag == 'img' and 'src' in el.attrib:
            out.append('src %s' % el.attrib['src'])
        if tag in ('h2', 'h3', 'b'):
            out.append('text %s %s' % (tag, text(el)))
        if tag == 'tr':
            cells = el.findall('td')
            if cells:
                b, small = cells[-1].find('.//b'), cells[-1].find('.//small')
                out.append('row %s\t%s' % (text(b), text(small)))
        if tag == 'meta' and 'charset' in el.attrib:
            out.append('charset %s' % el.attrib['charset'])
    sys.stdout.write(''.join(line + '\n' for line in out))


if __name__ == '__main__':
    # Elements a page holds on purpose (the video front-end's search form) come as a comma-separated list.
    allowed = set(sys.argv[3].split(',')) if len(sys.argv) > 3 and sys.argv[3] else set()
    main(sys.argv[1], sys.argv[2] if len(sys.argv) > 2 else 'utf-8')
