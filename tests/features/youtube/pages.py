# Pages of the video service as it sends them (script-embedded JSON in the service's compact form), and what
# the front-end's page must show of them, as the lines tests/features/page_check.py prints.
#   pages.py DIR   writes results_a.html (json.dumps with ensure_ascii on), results_u.html (off), watch.html and
#                  their expected facts (results.want, watch.want)
import json
import os
import random
import sys

HOST, IMG = 'www.youtube.com', 'i.ytimg.com'
rnd = random.Random(52)


def vid(n):
    # Distinct for every n: an odd multiplier is a bijection modulo 64^11.
    alphabet = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_'
    x = (n + 1) * 2654435761 % (64 ** 11)
    return ''.join(alphabet[(x >> (6 * k)) & 63] for k in range(11))


def filler():
    # The service's pages are mostly tracking data between the records.
    return ''.join(rnd.choice('abcdefghijklmnopqrstuvwxyz0123456789') for _ in range(rnd.randint(300, 4000)))


CHANNEL_PATHS = ['/@kanal%d', '/channel/UC%d', '@evil%d.example/x', '//evil%d.example/', '/\\evil%d.example',
                 '/c/Kana\u0142%d']


def record(n):
    title = ['Film %d: \u017c\u00f3\u0142w "w" \\ <b> & javascript:alert(%d)' % (n, n), 'Wideo %d' % n][n % 2]
    return {
        'id': vid(n), 'title': title, 'channel': 'Kana\u0142 %d "x"' % (n % 7), 'path': CHANNEL_PATHS[n % 6] % n,
        'length': '%d:%02d' % (n, n % 60), 'views': '%d wy\u015bwietle\u0144' % (n * 1000 + 7),
        'published': '%d dni temu' % (n + 1),
    }


def renderer(r, kind='videoRenderer'):
    return {kind: {
        'videoId': r['id'],
        'thumbnail': {'thumbnails': [{'url': 'https://%s/vi/%s/hq720.jpg' % (IMG, r['id']), 'width': 360}]},
        'title': {'runs': [{'text': r['title']}], 'accessibility': {'accessibilityData': {'label': r['title']}}},
        'longBylineText': {'runs': [{'text': r['channel'], 'navigationEndpoint': {'browseEndpoint': {
            'browseId': 'UC%s' % r['id'], 'canonicalBaseUrl': r['path']}}}]},
        'publishedTimeText': {'simpleText': r['published']},
        'lengthText': {'accessibility': {'accessibilityData': {'label': 'x'}}, 'simpleText': r['length']},
        'viewCountText': {'simpleText': r['views']},
        'trackingParams': filler(),
    }}


def lockup(r, titled=True):
    meta = {'lockupMetadataViewModel': {'metadata': {'contentMetadataViewModel': {'metadataRows': [
        {'metadataParts': [{'text': {'content': r['channel']}}]},
        {'metadataParts': [{'text': {'content': r['views']}}, {'text': {'content': r['published']}}]}]}}}}
    if titled:
        meta['lockupMetadataViewModel'] = dict({'title': {'content': r['title']}}, **meta['lockupMetadataViewModel'])
    return {'lockupViewModel': {
        'contentImage': {'thumbnailViewModel': {
            'image': {'sources': [{'url': 'https://%s/vi/%s/hqdefault.jpg' % (IMG, r['id'])}]},
            'overlays': [{'thumbnailOverlayBadgeViewModel': {'thumbnailBadges': [
                {'thumbnailBadgeViewModel': {'text': r['length']}}]}}]}},
        'metadata': meta, 'contentId': r['id'], 'rendererContext': {'loggingContext': filler()}}}


def dumps(obj, ascii_only):
    return json.dumps(obj, ensure_ascii=ascii_only, separators=(',', ':'))


def page(og_title, data, ascii_only, extra=''):
    return ('<!DOCTYPE html><html><head><meta property="og:title" content="%s">%s</head><body>'
            '<script>var ytInitialData = %s;</script></body></html>'
            % (og_title.replace('&', '&amp;').replace('"', '&quot;'), extra, dumps(data, ascii_only)))


def link_ok(path):
    return path.startswith('/') and not path.startswith('//') and not path.startswith('/\\')


def row_lines(records):
    out = []
    for r in records:
        # Rows come first: a table row is met before what it holds.
        out.append('row %s\t%s' % (r['title'], ' \u00b7 '.join(
            [r['channel'], r['length'], r['views'], r['published']])))
        out.append('href https://%s/watch?v=%s' % (HOST, r['id']))
        out.append('src https://%s/vi/%s/mqdefault.jpg' % (IMG, r['id']))
        out.append('href https://%s/watch?v=%s' % (HOST, r['id']))
        out.append('text b %s' % r['title'])
        if link_ok(r['path']):
            out.append('href https://%s%s' % (HOST, r['path']))
    return out


def gen(d):
    os.makedirs(d, exist_ok=True)
    records = [record(n) for n in range(45)]
    items = []
    for n, r in enumerate(records):
        items.append(renderer(r))
        if n % 5 == 2:
            items.append(renderer(records[n // 2]))  # listed again
    data = {'contents': {'sectionListRenderer': {'contents': [{'itemSectionRenderer': {'contents': items}}]}}}
    for name, ascii_only in (('results_a.html', True), ('results_u.html', False)):
        with open(os.path.join(d, name), 'w', encoding='utf-8') as f:
            f.write(page('Wyniki & "wyszukiwania"', data, ascii_only))
    head = ['charset utf-8', 'text b YouTube']
    with open(os.path.join(d, 'results.want'), 'w', encoding='utf-8') as f:
        f.write(''.join(l + '\n' for l in head + row_lines(records[:40])))
    # A playlist: its records are of the other kind; the page's title heads it.
    listed = [record(n) for n in range(300, 305)]
    data = {'contents': [renderer(r, 'playlistVideoRenderer') for r in listed]}
    with open(os.path.join(d, 'playlist.html'), 'w', encoding='utf-8') as f:
        f.write(page('Lista <ulubionych>', data, True))
    with open(os.path.join(d, 'playlist.want'), 'w', encoding='utf-8') as f:
        f.write(''.join(l + '\n' for l in head + ['text h2 Lista <ulubionych>'] + row_lines(listed)))

    own = record(100)
    desc = ('Opis \u017c\u00f3\u0142wia\nZobacz https://ok.example/a?b=1&c=2 oraz "javascript:alert(1)" i '
            'https://x.example/"onmouseover="alert(1) <script>alert(2)</script>\nhttp://y.example/\'z')
    related = [record(n) for n in range(200, 206)]
    details = {'videoDetails': {'videoId': own['id'], 'title': own['title'], 'lengthSeconds': '3725',
                                'channelId': 'UCabc_-9', 'shortDescription': desc, 'viewCount': '1234567',
                                'author': 'Autor'},
               'microformat': {'playerMicroformatRenderer': {'ownerChannelName': 'W\u0142a\u015bciciel "k"',
                                                             'publishDate': '2024-05-01T10:00:00-07:00'}}}
    nxt = [lockup(related[0]), lockup(related[1], titled=False), lockup(own), lockup(related[2]),
           lockup(related[0]), lockup(related[3])]
    with open(os.path.join(d, 'watch.html'), 'w', encoding='utf-8') as f:
        f.write(page(own['title'] + ' - YouTube', details, False,
                     '<script>var ytInitialPlayerResponse = %s;</script>' % dumps(details, True))
                .replace('</body>', '<script>var ytInitialData = %s;</script></body>' % dumps({'n': nxt}, True)))
    lines = ['charset utf-8', 'text b YouTube', 'text h2 ' + own['title'] + ' - YouTube',
             'href about:video-yt?' + own['id'], 'src https://%s/vi/%s/hqdefault.jpg' % (IMG, own['id']),
             'text b >> Ogladaj w Korvane', 'href about:video-yt?' + own['id'],
             'href https://%s/channel/UCabc_-9' % HOST, 'text b W\u0142a\u015bciciel "k"',
             'href https://ok.example/a?b=1&c=2', 'href https://x.example/', 'href http://y.example/',
             'text h3 Podobne filmy']
    for r in (related[0], related[2], related[3]):
        lines += ['row %s\t%s' % (r['title'], ' \u00b7 '.join([r['channel'], r['length'], r['views'],
                                                                r['published']])),
                  'href https://%s/watch?v=%s' % (HOST, r['id']),
                  'src https://%s/vi/%s/mqdefault.jpg' % (IMG, r['id']),
                  'href https://%s/watch?v=%s' % (HOST, r['id']), 'text b %s' % r['title']]
    with open(os.path.join(d, 'watch.want'), 'w', encoding='utf-8') as f:
        f.write(''.join(l + '\n' for l in lines))


if __name__ == '__main__':
    gen(sys.argv[1])
