#!/usr/bin/python3
# Prints the tags of the long AES-GCM cases in gcm.cpp, made by OpenSSL through python3-cryptography
# (Debian 12: 38.0.4-3+deb12u1, OpenSSL 3.0).
from cryptography.hazmat.primitives.ciphers.aead import AESGCM

def pattern(n, mul, add):
    return bytes((i * mul + add) & 0xFF for i in range(n))

for bits in (128, 192, 256):
    key = pattern(bits // 8, 11, bits // 8)
    for n in (128, 129, 255, 1031, 4095, 4096):
        iv = pattern(12, 3, n & 0xFF)
        aad = pattern(n % 37, 5, 1)
        pt = pattern(n, 7, 3)
        tag = AESGCM(key).encrypt(iv, pt, aad)[-16:]
        print('    {%d, %d, "%s"},' % (bits, n, tag.hex()))
