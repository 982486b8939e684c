import { describe, expect, it } from 'vitest';
import { downloadNameProblem, formatBytes, joinLocal, joinRemote, unreadableNameProblem } from './paths.js';

describe('paths and sizes', () => {
  it('joins remote paths with one slash', () => {
    expect(joinRemote('/', 'a')).toBe('/a');
    expect(joinRemote('/srv', 'a')).toBe('/srv/a');
    expect(joinRemote('/srv/', 'a')).toBe('/srv/a');
  });

  it('joins local paths with the separator the path is written with', () => {
    expect(joinLocal('/', 'a')).toBe('/a');
    expect(joinLocal('/home/me', 'a')).toBe('/home/me/a');
    expect(joinLocal('C:\\Users\\me', 'a')).toBe('C:\\Users\\me\\a');
    expect(joinLocal('C:\\', 'a')).toBe('C:\\a');
    expect(joinLocal('C:\\mixed/path', 'a')).toBe('C:\\mixed/path/a');
  });

  it('takes only plain names for a download', () => {
    for (const name of ['a.txt', '...', 'a..b', '.hidden', 'name with spaces', 'ü']) {
      expect(downloadNameProblem(name)).toBeNull();
    }
    for (const name of ['a/b', '/a', 'a/', 'a\\b', '\\a', '', '.', '..', undefined]) {
      expect(downloadNameProblem(name)).toMatch(/^Refused to download /);
    }
  });

  it('acts on no entry whose name or path reached the page with U+FFFD', () => {
    const entry = (name, path) => ({ name, path, size: 0, isDir: false });
    for (const e of [entry('a.txt', '/a.txt'), entry('ü', '/srv/ü'), entry('..', '/'), entry('x', '')]) {
      expect(unreadableNameProblem('open', e)).toBeNull();
    }
    expect(unreadableNameProblem('open', entry('a\uFFFD', '/a\uFFFD'))).toBe('Cannot open “a\uFFFD”: its name is not valid UTF-8');
    expect(unreadableNameProblem('mark', entry('\uFFFD', '/d/\uFFFD'))).toBe('Cannot mark “\uFFFD”: its name is not valid UTF-8');
    // Below a folder whose name was not UTF-8 (its "..", or an entry of it).
    expect(unreadableNameProblem('open', entry('..', '/srv/d\uFFFD'))).not.toBeNull();
  });

  it.each([
    [0, '0 B'],
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1536, '1.5 KB'],
    [10240, '10 KB'],
    [2.3 * 1024 * 1024, '2.3 MB'],
    [5 * 1024 ** 3, '5.0 GB'],
    [2048 * 1024 ** 4, '2048 TB'],
  ])('formats %d bytes as %s', (n, text) => {
    expect(formatBytes(n)).toBe(text);
  });
});
