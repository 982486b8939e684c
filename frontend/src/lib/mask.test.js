import { describe, expect, it } from 'vitest';
import { hash, mask, MASK_TABLES } from './mask.js';

describe('hash', () => {
  it('is 32-bit FNV-1a with the seed in the offset basis', () => {
    // Reference values of plain FNV-1a (seed 0).
    expect(hash('', 0)).toBe(0x811c9dc5);
    expect(hash('a', 0)).toBe(0xe40c292c);
    expect(hash('foobar', 0)).toBe(0xbf9cf968);
    expect(hash('a', 1)).not.toBe(hash('a', 0));
  });
});

describe('mask', () => {
  const { PREFIXES, WORDS } = MASK_TABLES;

  it('leaves text untouched when off, and blank text always', () => {
    for (const t of ['10.0.0.1', ' web.example.com ', '::1', '']) expect(mask(t, false)).toBe(t);
    expect(mask('   ', true)).toBe('   ');
  });

  it('gives the same fake for the same address, and ignores surrounding blanks', () => {
    for (const t of ['10.0.0.1', 'db.internal.example.org', 'fe80::1']) {
      expect(mask(t, true)).toBe(mask(t, true));
      expect(mask(`  ${t}\t`, true)).toBe(mask(t, true));
      expect(mask(t, true)).not.toContain(t);
    }
  });

  it('turns IPv4 into a public-looking IPv4 whose last octet is 1..254', () => {
    for (let i = 0; i < 2000; i++) {
      const address = `192.168.${i >> 8}.${i & 255}`;
      const parts = mask(address, true).split('.').map(Number);
      expect(parts).toHaveLength(4);
      expect(PREFIXES).toContain(parts[0]);
      expect(parts[1]).toBeLessThan(256);
      expect(parts[2]).toBeLessThan(256);
      expect(parts[3]).toBeGreaterThanOrEqual(1);
      expect(parts[3]).toBeLessThanOrEqual(254);
    }
  });

  it.each([
    ['single label', 'nas', /^[a-z]+\d{1,2}\.net$/],
    ['dotted name keeps its last label', 'build.corp.example.io', /^[a-z]+\d{1,2}\.io$/],
    ['four parts with one above 255 is a name', '10.0.0.300', /^[a-z]+\d{1,2}\.300$/],
    ['five numeric parts is a name', '1.2.3.4.5', /^[a-z]+\d{1,2}\.5$/],
    ['IPv6 loopback', '::1', /^2a03:[0-9a-f]{4}:[0-9a-f]{4}::[0-9a-f]{4}$/],
    ['IPv6 address', '2001:db8::42', /^2a03:[0-9a-f]{4}:[0-9a-f]{4}::[0-9a-f]{4}$/],
    ['anything with a colon', 'host:22', /^2a03:[0-9a-f]{4}:[0-9a-f]{4}::[0-9a-f]{4}$/],
  ])('%s', (_, address, form) => {
    const masked = mask(address, true);
    expect(masked).toMatch(form);
    if (!address.includes(':')) expect(WORDS).toContain(masked.match(/^[a-z]+/)[0]);
  });

  // The fakes must not change between runs or versions of the page: a viewer who saw
  // one fake must see the same one again. Values checked against an independent
  // FNV-1a over UTF-16 code units.
  it.each([
    ['10.0.0.1', '193.68.114.5'],
    ['192.168.1.20', '23.198.104.177'],
    ['203.0.113.7', '91.111.49.12'],
    ['::1', '2a03:1129:e4af::802d'],
    ['2001:db8::42', '2a03:4235:6167::ab81'],
    ['nas', 'iris10.net'],
    ['db.internal.example.org', 'harbor13.org'],
    ['10.0.0.300', 'amber86.300'],
    ['bücher.de', 'nova39.de'],
    ['srv😀', 'orchid72.net'],
  ])('masks %s as %s in every run', (address, fake) => {
    expect(mask(address, true)).toBe(fake);
  });

  it('has tables of the fixed sizes with six distinct seeds', () => {
    expect(MASK_TABLES.PREFIXES).toHaveLength(20);
    expect(MASK_TABLES.WORDS).toHaveLength(16);
    expect(new Set(Object.values(MASK_TABLES.SEED)).size).toBe(6);
    for (const p of PREFIXES) {
      expect([0, 10, 100, 127, 169, 172, 192, 198, 203]).not.toContain(p);
      expect(p).toBeLessThan(224);
    }
  });
});
