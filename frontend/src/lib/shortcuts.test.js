import { describe, expect, it } from 'vitest';
import { frameShortcut, isTypingTarget } from './shortcuts.js';

const press = (key, mods = {}) => ({ key, ctrlKey: false, metaKey: false, altKey: false, repeat: false, isComposing: false, ...mods });
const body = { tagName: 'BODY', isContentEditable: false };
const input = { tagName: 'INPUT' };
const terminalInput = { tagName: 'TEXTAREA' };
const editable = { tagName: 'DIV', isContentEditable: true };

describe('frame shortcuts', () => {
  it.each([
    ['Ctrl+K', press('k', { ctrlKey: true }), body, 'palette'],
    ['Cmd+K', press('k', { metaKey: true }), body, 'palette'],
    ['Ctrl+Shift+K', press('K', { ctrlKey: true, shiftKey: true }), body, 'palette'],
    ['Ctrl+K in an input', press('k', { ctrlKey: true }), input, 'palette'],
    ['Ctrl+Alt+K', press('k', { ctrlKey: true, altKey: true }), body, null],
    ['K alone', press('k'), body, null],
    ['Ctrl+B', press('b', { ctrlKey: true }), body, 'sidebar'],
    ['Cmd+B upper case', press('B', { metaKey: true }), body, 'sidebar'],
    ['Ctrl+B in a form input', press('b', { ctrlKey: true }), input, null],
    ["Ctrl+B in the terminal's input", press('b', { ctrlKey: true }), terminalInput, null],
    ['Ctrl+B in an editable element', press('b', { ctrlKey: true }), editable, null],
    ['Ctrl+B held down', press('b', { ctrlKey: true, repeat: true }), body, null],
    ['Ctrl+K while composing', press('k', { ctrlKey: true, isComposing: true }), body, null],
    ['R', press('r'), body, 'refresh'],
    ['Shift+R', press('R', { shiftKey: true }), body, 'refresh'],
    ['Ctrl+R', press('r', { ctrlKey: true }), body, null],
    ['R in an input', press('r'), input, null],
    ['R held down', press('r', { repeat: true }), body, null],
  ])('%s', (_, event, focused, expected) => {
    expect(frameShortcut(event, { focused, dashboardReady: true })).toBe(expected);
  });

  it('refreshes only while the Dashboard is shown without dialogs', () => {
    expect(frameShortcut(press('r'), { focused: body, dashboardReady: false })).toBeNull();
  });

  it('knows which elements take text', () => {
    expect(isTypingTarget(null)).toBe(false);
    expect(isTypingTarget({ tagName: 'SELECT' })).toBe(true);
    expect(isTypingTarget({ tagName: 'BUTTON' })).toBe(false);
  });
});
