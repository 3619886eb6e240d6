// Asks before something is removed, naming what will go. Answers true only
// for the confirming button; Escape and Cancel answer false.
import { byId, el } from './dom.js';

const SHOWN_NAMES = 10;

export function confirmRemoval({ question, names, verb }) {
  const dialog = byId('confirm');
  const before = document.activeElement;
  byId('confirm-question').textContent = question;
  byId('confirm-names').replaceChildren(...names.slice(0, SHOWN_NAMES).map((n) => el('li', { text: n })));
  const more = names.length - SHOWN_NAMES;
  const moreLine = byId('confirm-more');
  moreLine.textContent = more > 0 ? `and ${more} more` : '';
  moreLine.hidden = more <= 0;
  byId('confirm-yes').textContent = verb;
  dialog.returnValue = '';
  return new Promise((resolve) => {
    dialog.addEventListener('close', () => {
      if (before instanceof HTMLElement && before.isConnected) before.focus();
      resolve(dialog.returnValue === 'yes');
    }, { once: true });
    dialog.showModal();
    byId('confirm-no').focus();
  });
}
