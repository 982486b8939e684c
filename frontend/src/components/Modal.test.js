// @vitest-environment jsdom
// The modal dialog: its accessible name, the backdrop, Escape closing only the newest
// dialog, and the focus going back where it was.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { createRawSnippet, flushSync, mount, unmount } from 'svelte';
import Modal from './Modal.svelte';
import { modalShown } from '../lib/modalStack.js';

const body = (text) => createRawSnippet(() => ({ render: () => `<p><button type="button">${text}</button></p>` }));

const mounted = [];
function show(label) {
  const onclose = vi.fn();
  const component = mount(Modal, { target: document.body, props: { label, onclose, children: body(label) } });
  flushSync();
  mounted.push(component);
  return onclose;
}

function escape(extra = {}) {
  const event = new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true, ...extra });
  window.dispatchEvent(event);
  return event;
}

const dialog = (label) => document.querySelector(`[role="dialog"][aria-label="${label}"]`);

afterEach(() => {
  while (mounted.length) unmount(mounted.pop());
  document.body.innerHTML = '';
});

describe('modal dialog', () => {
  it('names its panel and closes from the backdrop', () => {
    const onclose = show('Delete host');
    expect(dialog('Delete host').getAttribute('aria-modal')).toBe('true');
    expect(dialog('Delete host').textContent).toBe('Delete host');
    document.querySelector('button[aria-label="Dismiss"]').click();
    expect(onclose).toHaveBeenCalledTimes(1);
  });

  it('closes only the newest dialog on Escape, prevents the default, and ignores repeats and composition', () => {
    const first = show('First');
    const second = show('Second');
    expect(escape({ repeat: true }).defaultPrevented).toBe(false);
    expect(escape({ isComposing: true }).defaultPrevented).toBe(false);
    expect(second).not.toHaveBeenCalled();

    expect(escape().defaultPrevented).toBe(true);
    expect(second).toHaveBeenCalledTimes(1);
    expect(first).not.toHaveBeenCalled();

    unmount(mounted.pop());
    escape();
    expect(first).toHaveBeenCalledTimes(1);
    unmount(mounted.pop());
    expect(modalShown()).toBe(false);
    // With no dialog shown, Escape is left alone.
    expect(escape().defaultPrevented).toBe(false);
  });

  it('gives the focus back to the element that had it', () => {
    const opener = document.createElement('button');
    document.body.append(opener);
    opener.focus();
    show('Support Corvane');
    dialog('Support Corvane').querySelector('button').focus();
    unmount(mounted.pop());
    expect(document.activeElement).toBe(opener);
  });
});
