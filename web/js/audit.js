// The audit view: the event log, newest first, with time, caller, what
// happened in the host's words and the names, paged and filtered by a name.
import { call, EVENTS } from './api.js';
import { act } from './busy.js';
import { byId, count, el, showMessage } from './dom.js';
import { PAGE_SIZES, Pager } from './pager.js';

const DEFAULT_LIMIT = 25;

// "2026-12-23 10:00:00.123 UTC" from the host's ISO time: a narrow column
// may wrap between the day and the time, never inside either.
function timeElement(iso) {
  const match = /^(\d{4}-\d{2}-\d{2})T(\d{2}:\d{2}:\d{2}(?:\.\d+)?)Z$/.exec(iso);
  if (!match) return el('time', { datetime: iso, text: iso });
  return el('time', { datetime: iso },
    el('span', { class: 'nowrap', text: match[1] }), ' ', el('span', { class: 'nowrap', text: match[2] }), ' UTC');
}

export class AuditView {
  constructor() {
    this.onState = () => {};
    this.searched = '';
    this.search = byId('audit-search');
    this.searchButton = byId('audit-search-button');
    this.body = byId('audit-body');
    this.total = byId('audit-total');
    this.message = byId('audit-message');
    this.pager = new Pager(byId('audit-pager'), {
      onPage: (offset) => this.navigate(offset),
      onSize: () => this.navigate(0),
      limit: DEFAULT_LIMIT,
      noun: 'events',
    });
    byId('audit-filter').addEventListener('submit', (e) => {
      e.preventDefault();
      act(this.searchButton, () => this.navigate(0));
    });
  }

  // `state` is what the URL held: aq (the filter), apage, asize.
  async applyState(state) {
    const limit = PAGE_SIZES.includes(Number(state.asize)) ? Number(state.asize) : DEFAULT_LIMIT;
    const page = Math.max(1, Math.trunc(Number(state.apage)) || 1);
    this.search.value = state.aq ?? '';
    this.pager.setLimit(limit);
    await this.load((page - 1) * limit);
  }

  urlState() {
    const page = Math.floor(this.pager.offset / this.pager.limit) + 1;
    return {
      aq: this.searched,
      apage: page > 1 ? page : '',
      asize: this.pager.limit !== DEFAULT_LIMIT ? this.pager.limit : '',
    };
  }

  async navigate(offset) {
    await this.load(offset);
    this.onState(true);
  }

  async load(offset) {
    const params = { offset, limit: this.pager.limit };
    if (this.search.value) params.substr = this.search.value;
    const answer = await call(EVENTS, 'list', params);
    if (!answer.ok) {
      showMessage(this.message, answer.message);
      return;
    }
    showMessage(this.message, '');
    const events = Array.isArray(answer.data?.events) ? answer.data.events : [];
    const total = Number.isInteger(answer.data?.total) ? answer.data.total : events.length;
    if (events.length === 0 && offset > 0 && total > 0) {
      await this.load(Math.floor((total - 1) / params.limit) * params.limit);
      return;
    }
    this.searched = params.substr ?? '';
    this.total.textContent = `${count(total)} ${total === 1 ? 'event' : 'events'}`;
    this.body.replaceChildren(...(events.length === 0
      ? [el('tr', {}, el('td', { class: 'empty', colspan: 4,
        text: this.searched ? 'No event names this group or user.' : 'Nothing has been changed yet.' }))]
      : events.map((e) => this.renderEvent(e))));
    this.pager.render(offset, events.length, total);
  }

  renderEvent(e) {
    const time = typeof e.time === 'string' ? e.time : null;
    const caller = typeof e.caller === 'string' && e.caller !== '' ? e.caller : '—';
    const names = (Array.isArray(e.texts) ? e.texts : []).filter((t) => typeof t === 'string' && t !== '');
    const namesText = names.join(' · ');
    return el('tr', {},
      el('td', { class: 'when' }, time ? timeElement(time) : '—'),
      el('td', { text: caller, title: caller }),
      el('td', { text: typeof e.event === 'string' ? e.event : '' }),
      el('td', { text: namesText, title: namesText || null }));
  }
}
