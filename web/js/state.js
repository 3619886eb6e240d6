// What the page shows, kept in the URL's fragment ("#view=groups&q=staff&
// page=3&group=staff"), so a reload shows it again and back and forward move
// through it. Never holds the token.
export function readState() {
  return Object.fromEntries(new URLSearchParams(window.location.hash.slice(1)));
}

// `push` makes a new history entry (a move the user made); otherwise the
// current entry is corrected in place. Empty values are left out.
export function writeState(entries, push) {
  const params = new URLSearchParams();
  for (const [key, value] of Object.entries(entries)) {
    if (value !== undefined && value !== null && value !== '') params.set(key, String(value));
  }
  const hash = `#${params.toString()}`;
  if (hash === window.location.hash) return;
  if (push) window.history.pushState(null, '', hash);
  else window.history.replaceState(null, '', hash);
}

export function onStateChange(handler) {
  window.addEventListener('popstate', () => handler(readState()));
}
