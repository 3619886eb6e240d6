// Paging for any list: "Showing 11–20 of 42", First, Previous, a page number
// field, Next, Last and, where offered, the page size. The controls stay the
// same elements from page to page, so focus stays where the user left it.
import { act } from './busy.js';
import { count, el } from './dom.js';

export const PAGE_SIZES = [10, 25, 100];

export class Pager {
  // `onPage(offset)` loads another page (answers a promise); `onSize(limit)`,
  // when given, offers the page sizes. `noun` names the rows ("groups").
  constructor(container, { onPage, onSize = null, limit = 25, noun = 'rows' }) {
    this.onPage = onPage;
    this.offset = 0;
    this.limit = limit;
    this.total = 0;
    this.summary = el('span', { class: 'pager-summary', 'aria-live': 'polite' });
    const button = (text, target) => {
      const b = el('button', { type: 'button', text, disabled: true,
        onclick: () => this.go(b, target()) });
      b.refreshState = () => this.refresh();
      return b;
    };
    this.first = button('First', () => 0);
    this.prev = button('Previous', () => Math.max(0, this.offset - this.limit));
    this.next = button('Next', () => this.offset + this.limit);
    this.last = button('Last', () => (this.pages() - 1) * this.limit);
    this.pageField = el('input', { type: 'number', min: '1', step: '1', inputmode: 'numeric',
      'aria-label': `Page number of ${noun}` });
    this.pageCount = el('span', {});
    this.pageForm = el('form', { class: 'pager-page', novalidate: '',
      onsubmit: (e) => { e.preventDefault(); this.goToTyped(); } },
    el('span', { text: 'Page', 'aria-hidden': 'true' }), this.pageField, this.pageCount);
    this.pageField.addEventListener('change', () => this.goToTyped());
    const parts = [this.summary, this.first, this.prev, this.pageForm, this.next, this.last];
    if (onSize) {
      this.size = el('select', { 'aria-label': `${noun[0].toUpperCase()}${noun.slice(1)} per page` },
        PAGE_SIZES.map((n) => el('option', { value: String(n), text: String(n) })));
      this.size.value = String(limit);
      this.size.addEventListener('change', () => {
        this.limit = Number(this.size.value);
        act(this.size, () => onSize(this.limit));
      });
      parts.push(el('label', { class: 'pager-size' }, el('span', { text: 'Per page', 'aria-hidden': 'true' }), this.size));
    }
    container.replaceChildren(...parts);
  }

  pages() {
    return Math.max(1, Math.ceil(this.total / Math.max(1, this.limit)));
  }

  setLimit(limit) {
    this.limit = limit;
    if (this.size) this.size.value = String(limit);
  }

  // The page now shown: `shown` rows from `offset` of `total`.
  render(offset, shown, total) {
    this.offset = offset;
    this.shown = shown;
    this.total = total;
    const first = shown > 0 ? offset + 1 : 0;
    this.summary.textContent = total === 0 ? 'Nothing to show'
      : shown === 0 ? `Nothing on this page of ${count(total)}`
        : `Showing ${count(first)}–${count(offset + shown)} of ${count(total)}`;
    this.pageField.max = String(this.pages());
    this.pageField.value = String(Math.floor(offset / Math.max(1, this.limit)) + 1);
    this.pageCount.textContent = `of ${count(this.pages())}`;
    this.refresh();
  }

  refresh() {
    const atStart = this.offset <= 0;
    const atEnd = this.offset + this.limit >= this.total;
    for (const [b, off] of [[this.first, atStart], [this.prev, atStart], [this.next, atEnd], [this.last, atEnd]]) {
      if (b.dataset.busy !== 'true') b.disabled = off;
    }
  }

  async goToTyped() {
    const page = Math.trunc(Number(this.pageField.value));
    if (!Number.isFinite(page) || page < 1) {
      this.pageField.value = String(Math.floor(this.offset / this.limit) + 1);
      return;
    }
    const target = (Math.min(page, this.pages()) - 1) * this.limit;
    if (target !== this.offset) await this.go(this.pageField, target);
    else this.pageField.value = String(Math.min(page, this.pages()));
  }

  // A button that ends disabled (Last on the last page) hands focus to the
  // page number field rather than dropping it.
  async go(control, offset) {
    await act(control, () => this.onPage(offset), { disable: control !== this.pageField });
    if (control.disabled && (document.activeElement === document.body || document.activeElement === control)) {
      this.pageField.focus();
    }
  }
}
