// Streamer mode's mask: replaces a host address by a realistic fake of the same
// kind (IPv4, IPv6 or host name), derived by a seeded hash so the same address
// always shows as the same fake and the real one cannot be read back.

// Plausible first octets of public IPv4 addresses (none private, loopback,
// link-local, shared, multicast or reserved).
const PREFIXES = [23, 31, 37, 45, 51, 62, 77, 81, 85, 91, 94, 109, 139, 145, 151, 176, 185, 188, 193, 212];

const WORDS = [
  'amber', 'birch', 'cedar', 'delta', 'ember', 'fjord', 'grove', 'harbor',
  'iris', 'juniper', 'kestrel', 'lumen', 'maple', 'nova', 'orchid', 'pebble',
];

const SEED = { first: 0x1b, second: 0x2d, third: 0x3f, fourth: 0x51, word: 0x63, number: 0x75 };

// First group of every fake IPv6 address, from a globally routed range.
const IPV6_FIRST_GROUP = '2a03';

const FNV_OFFSET = 0x811c9dc5;
const FNV_PRIME = 16777619;

/** 32-bit FNV-1a over the UTF-16 code units of `s`, the seed XORed into the basis. */
export function hash(s, seed) {
  let h = (FNV_OFFSET ^ seed) >>> 0;
  for (let i = 0; i < s.length; i++) {
    h ^= s.charCodeAt(i);
    h = Math.imul(h, FNV_PRIME) >>> 0;
  }
  return h >>> 0;
}

function isIPv4(s) {
  const parts = s.split('.');
  return parts.length === 4 && parts.every((p) => /^[0-9]{1,3}$/.test(p) && Number(p) <= 255);
}

const hex4 = (n) => (n & 0xffff).toString(16).padStart(4, '0');

function fake(s) {
  if (isIPv4(s)) {
    const p = PREFIXES[hash(s, SEED.first) % PREFIXES.length];
    const a = hash(s, SEED.second) % 256;
    const b = hash(s, SEED.third) % 256;
    const c = 1 + (hash(s, SEED.fourth) % 254);
    return `${p}.${a}.${b}.${c}`;
  }
  if (s.includes(':')) {
    return `${IPV6_FIRST_GROUP}:${hex4(hash(s, SEED.first))}:${hex4(hash(s, SEED.second))}::${hex4(hash(s, SEED.third))}`;
  }
  const word = WORDS[hash(s, SEED.word) % WORDS.length];
  const n = hash(s, SEED.number) % 100;
  const label = s.includes('.') ? s.slice(s.lastIndexOf('.') + 1) : 'net';
  return `${word}${n}.${label}`;
}

/** The address as shown: unchanged when `on` is false, else its fake. */
export function mask(text, on) {
  if (!on || typeof text !== 'string') return text;
  const s = text.trim();
  if (s === '') return text;
  return fake(s);
}

export const MASK_TABLES = Object.freeze({ PREFIXES, WORDS, SEED, IPV6_FIRST_GROUP });
