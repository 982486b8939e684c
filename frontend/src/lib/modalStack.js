// The modal dialogs currently shown, newest last: Escape closes only the newest.

const stack = [];

export function pushModal(entry) {
  stack.push(entry);
  return () => {
    const i = stack.indexOf(entry);
    if (i >= 0) stack.splice(i, 1);
  };
}

export function topModal() {
  return stack.length ? stack[stack.length - 1] : null;
}

export function modalShown() {
  return stack.length > 0;
}
