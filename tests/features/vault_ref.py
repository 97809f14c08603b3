#!/usr/bin/python3
"""An independent reader and writer of password vault files, on python3-cryptography.

  vault_ref.py write FILE MASTER VERSION ITERATIONS   plaintext on stdin; version 1 or 2
  vault_ref.py read FILE MASTER                       plaintext on stdout; exit 1 when refused
"""
import hmac
import os
import struct
import sys

from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms
from cryptography.hazmat.primitives.kdf.hkdf import HKDFExpand
from cryptography.hazmat.primitives.kdf.pbkdf2 import PBKDF2HMAC

CIPHER_LABEL = b'Korvane vault cipher key'
MAC_LABEL = b'Korvane vault MAC key'


def keys(master, salt, iterations, version):
    if version == 1:
        dk = PBKDF2HMAC(hashes.SHA256(), 64, salt, iterations).derive(master)
        return dk[:32], dk[32:]
    prk = PBKDF2HMAC(hashes.SHA256(), 32, salt, iterations).derive(master)
    return (HKDFExpand(hashes.SHA256(), 32, CIPHER_LABEL).derive(prk),
            HKDFExpand(hashes.SHA256(), 32, MAC_LABEL).derive(prk))


def chacha(key, nonce, data):
    # The counter starts at block 1, given little-endian in front of the 12-byte nonce.
    c = Cipher(algorithms.ChaCha20(key, struct.pack('<I', 1) + nonce), None).encryptor()
    return c.update(data) + c.finalize()


def write(path, master, version, iterations, text):
    salt, nonce = os.urandom(16), os.urandom(12)
    ck, mk = keys(master, salt, iterations, version)
    head = b'KVPW' + bytes([version]) + struct.pack('>I', iterations) + salt + nonce + struct.pack('>I', len(text))
    body = head + chacha(ck, nonce, text)
    with open(path, 'wb') as f:
        f.write(body + hmac.new(mk, body, 'sha256').digest())


def read(path, master):
    data = open(path, 'rb').read()
    if len(data) < 73 or len(data) > 4194304 or data[:4] != b'KVPW' or data[4] not in (1, 2):
        return None
    iterations, = struct.unpack('>I', data[5:9])
    length, = struct.unpack('>I', data[37:41])
    if not 1 <= iterations <= 50000000 or length != len(data) - 73:
        return None
    ck, mk = keys(master, data[9:25], iterations, data[4])
    if not hmac.compare_digest(hmac.new(mk, data[:41 + length], 'sha256').digest(), data[41 + length:]):
        return None
    return chacha(ck, data[25:37], data[41:41 + length])


def main():
    if sys.argv[1] == 'write':
        write(sys.argv[2], sys.argv[3].encode(), int(sys.argv[4]), int(sys.argv[5]), sys.stdin.buffer.read())
        return 0
    text = read(sys.argv[2], sys.argv[3].encode())
    if text is None:
        return 1
    sys.stdout.buffer.write(text)
    return 0


sys.exit(main())
