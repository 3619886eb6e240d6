// "Showing 11–20 of 42" with previous and next buttons, for any paged list.
import { el } from './dom.js';

export class Pager {
  // `onPage(offset)` is called when the user moves to another page.
  constructor(container, onPage) {
    this.container = container;
    this.onPage = onPage;
    this.offset = 0;
    this.limit = 25;
    this.total = 0;
  }

  render(offset, shown, total) {
    this.offset = offset;
    this.total = total;
    const first = shown > 0 ? offset + 1 : 0;
    const last = offset + shown;
    const summary = total === 0 ? 'Nothing to show'
      : shown === 0 ? `Nothing on this page of ${total}`
        : `Showing ${first}–${last} of ${total}`;
    const prev = el('button', { type: 'button', class: 'pager-prev', text: 'Previous',
      disabled: offset <= 0, onclick: () => this.onPage(Math.max(0, offset - this.limit)) });
    const next = el('button', { type: 'button', class: 'pager-next', text: 'Next',
      disabled: last >= total, onclick: () => this.onPage(offset + this.limit) });
    this.container.replaceChildren(el('span', { class: 'pager-summary', text: summary }), prev, next);
  }

  clear() {
    this.container.replaceChildren();
  }
}
