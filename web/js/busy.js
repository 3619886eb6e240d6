// One request per control at a time. The control is disabled while its
// request runs, a spinner and a status line appear once it has taken long
// enough to notice, and a second press meanwhile does nothing. Outcome lines
// belong to one action: each new action clears those of the last.
const SPINNER_DELAY_MS = 300;
const status = () => document.getElementById('busy-status');
let running = 0;

// Clears every outcome list and every line marked data-action-line.
export function clearActionLines() {
  for (const list of document.querySelectorAll('.outcome')) {
    list.replaceChildren();
    list.hidden = true;
  }
  for (const line of document.querySelectorAll('[data-action-line]')) {
    line.textContent = '';
    if (line.classList.contains('message')) line.hidden = true;
  }
}

export function isBusy(control) {
  return control.dataset.busy === 'true';
}

// Runs `work` for `control`; answers what `work` answered, or undefined when
// the control was already busy. Afterwards the control's `refreshState`, if it
// has one, decides whether it stays disabled.
// A text field is kept enabled (`disable` false) so typing and focus go on.
export async function act(control, work, { keepLines = false, disable = true } = {}) {
  if (isBusy(control)) return undefined;
  if (!keepLines) clearActionLines();
  const hadFocus = document.activeElement === control;
  control.dataset.busy = 'true';
  if (disable) control.disabled = true;
  ++running;
  const timer = setTimeout(() => {
    control.classList.add('is-busy');
    if (status()) status().textContent = 'Working…';
  }, SPINNER_DELAY_MS);
  try {
    return await work();
  } finally {
    clearTimeout(timer);
    control.classList.remove('is-busy');
    delete control.dataset.busy;
    if (--running === 0 && status()) status().textContent = '';
    if (typeof control.refreshState === 'function') control.refreshState();
    else control.disabled = false;
    if (hadFocus && !control.disabled && document.activeElement !== control) control.focus();
  }
}
