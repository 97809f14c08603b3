# Writes the 18x12 language flag pictures of the settings and start pages as data: addresses (C++ table rows).
import base64, struct, zlib

W, R = (255, 255, 255), (206, 17, 38)

def png(rows):
    raw = b"".join(b"\0" + bytes(v for px in r for v in px) for r in rows)
    def chunk(t, d):
        return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xFFFFFFFF)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 18, 12, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))

def h(*cs):
    return [[cs[min(y * len(cs) // 12, len(cs) - 1)]] * 18 for y in range(12)]

def v(*cs):
    return [[cs[min(x * len(cs) // 18, len(cs) - 1)] for x in range(18)] for _ in range(12)]

def en():
    rows = []
    for y in range(12):
        r = []
        for x in range(18):
            c = (1, 33, 105)
            if abs(x - 8.5) <= 1.5 or abs(y - 5.5) <= 1.5: c = W
            if abs(x - 8.5) <= 0.6 or abs(y - 5.5) <= 0.6: c = R
            r.append(c)
        rows.append(r)
    return rows

def cs():
    return [[(17, 69, 126) if x < 9 * (1 - abs(y - 5.5) / 6) else (W if y < 6 else (215, 20, 26)) for x in range(18)]
            for y in range(12)]

flags = [("en", en()), ("pl", h(W, (220, 20, 60))), ("de", h((0, 0, 0), (221, 0, 0), (255, 206, 0))),
         ("fr", v((0, 35, 149), W, (237, 41, 57))), ("es", h((170, 21, 27), (241, 191, 0), (241, 191, 0), (170, 21, 27))),
         ("it", v((0, 146, 70), W, (206, 43, 55))), ("nl", h((174, 28, 40), W, (33, 70, 139))), ("cs", cs())]
for code, rows in flags:
    print('    {"%s", "data:image/png;base64,%s"},' % (code, base64.b64encode(png(rows)).decode()))
