// @vitest-environment jsdom
// The deletion dialogs: Cancel takes the focus (not the panel), so a key pressed at
// once never deletes, and the focus goes back to the opener afterwards.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';
import DeleteHostDialog from '../screens/dashboard/DeleteHostDialog.svelte';
import DeleteSnippetDialog from '../screens/snippets/DeleteSnippetDialog.svelte';

afterEach(() => {
  document.body.innerHTML = '';
});

const nextFrame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));

describe('deletion dialogs', () => {
  it.each([
    ['Delete host', DeleteHostDialog, { host: { name: 'web-1' } }],
    ['Delete snippet', DeleteSnippetDialog, { snippet: { name: 'uptime' } }],
  ])('%s focuses Cancel and gives the focus back', async (label, Dialog, props) => {
    const opener = document.createElement('button');
    document.body.append(opener);
    opener.focus();
    const onconfirm = vi.fn();
    const onclose = vi.fn();
    const component = mount(Dialog, { target: document.body, props: { ...props, onconfirm, onclose } });
    flushSync();
    await nextFrame();
    const focused = document.activeElement;
    expect(focused.tagName).toBe('BUTTON');
    expect(focused.textContent.trim()).toBe('Cancel');
    expect(document.querySelector(`[role="dialog"][aria-label="${label}"]`).contains(focused)).toBe(true);
    focused.click();
    expect(onclose).toHaveBeenCalledTimes(1);
    expect(onconfirm).not.toHaveBeenCalled();
    unmount(component);
    expect(document.activeElement).toBe(opener);
  });
});
