// The groups view: one page of the groups of a source, with search, paging,
// sort (domain directory), creation and deletion of local groups.
import { call, GROUP, isBuiltinGroup } from './api.js';
import { act, isBusy } from './busy.js';
import { confirmRemoval } from './confirm.js';
import { byId, count, el, showMessage, showOutcome } from './dom.js';
import { describeCode } from './errors.js';
import { PAGE_SIZES, Pager } from './pager.js';

const SOURCES = {
  local: { label: 'Local', columns: [['name', 'Name'], ['gid', 'GID'], ['description', 'Description']] },
  ldap: { label: 'LDAP', columns: [['name', 'Name'], ['description', 'Description']] },
  domain: {
    label: 'Domain',
    columns: [['name', 'Name'], ['fullname', 'Full name'], ['description', 'Description'],
      ['email', 'Email'], ['managedby', 'Managed by'], ['gid', 'GID']],
  },
};
const DEFAULT_LIMIT = 25;

export class GroupsView {
  // `details` shows one group; it calls back `onChanged` after a change.
  // `onState(push)` is called when what the URL should hold has changed.
  constructor(details) {
    this.details = details;
    this.onState = () => {};
    this.selected = new Set();
    this.rows = [];
    this.searched = '';  // the search text of the page shown
    this.form = byId('groups-filter');
    this.source = byId('groups-source');
    this.search = byId('groups-search');
    this.searchButton = byId('groups-search-button');
    this.domain = byId('groups-domain');
    this.sort = byId('groups-sort');
    this.direction = byId('groups-direction');
    this.message = byId('groups-message');
    this.total = byId('groups-total');
    this.head = byId('groups-head');
    this.body = byId('groups-body');
    this.outcome = byId('groups-outcome');
    this.deleteButton = byId('groups-delete');
    this.deleteButton.refreshState = () => this.updateDeleteButton();
    this.pager = new Pager(byId('groups-pager'), {
      onPage: (offset) => this.navigate(offset),
      onSize: () => this.navigate(0),
      limit: DEFAULT_LIMIT,
      noun: 'groups',
    });
    this.selectAll = el('input', { type: 'checkbox', 'aria-label': 'Select all',
      onchange: (e) => this.setAll(e.target.checked) });
    this.createRows = byId('create-rows');
    this.createSubmit = byId('create-submit');
    this.createOutcome = byId('create-outcome');

    this.form.addEventListener('submit', (e) => {
      e.preventDefault();
      act(this.searchButton, () => this.navigate(0));
    });
    this.source.addEventListener('change', () => {
      this.applySource();
      act(this.searchButton, () => this.navigate(0));
    });
    for (const select of [this.sort, this.direction]) {
      select.addEventListener('change', () => act(select, () => this.navigate(0)));
    }
    this.deleteButton.addEventListener('click', () => act(this.deleteButton, () => this.deleteSelected()));
    byId('create-add-row').addEventListener('click', () => this.addCreateRow().name.focus());
    byId('create-form').addEventListener('submit', (e) => {
      e.preventDefault();
      act(this.createSubmit, () => this.createAll());
    });
    this.addCreateRow();
    details.onChanged = () => this.load(this.pager.offset);
    details.onClosed = () => this.onState(true);
  }

  // `state` is what the URL held: source, q, page, size, group.
  async start(state) {
    await this.probeSources();
    await this.applyState(state);
  }

  async applyState(state) {
    const source = SOURCES[state.source] && !this.source.querySelector(`option[value="${state.source}"]`)?.disabled
      ? state.source : 'local';
    const limit = PAGE_SIZES.includes(Number(state.size)) ? Number(state.size) : DEFAULT_LIMIT;
    const page = Math.max(1, Math.trunc(Number(state.page)) || 1);
    this.source.value = source;
    this.search.value = state.q ?? '';
    this.pager.setLimit(limit);
    this.applySource();
    await this.load((page - 1) * limit);
    if (state.group) {
      const row = this.rows.find((g) => g.name === state.group) ?? { name: state.group };
      await this.details.open(row, source, { focus: false });
    } else {
      this.details.close({ restoreFocus: false });
    }
  }

  // What the URL should hold for this view.
  urlState() {
    const page = Math.floor(this.pager.offset / this.pager.limit) + 1;
    return {
      source: this.type === 'local' ? '' : this.type,
      q: this.searched,
      page: page > 1 ? page : '',
      size: this.pager.limit !== DEFAULT_LIMIT ? this.pager.limit : '',
      group: this.details.group?.name ?? '',
    };
  }

  // LDAP and domain are offered only when the system is bound or joined.
  async probeSources() {
    const checks = { ldap: 3214, domain: 3215 };
    await Promise.all(Object.entries(checks).map(async ([type, absent]) => {
      const answer = await call(GROUP, 'list', { type, offset: 0, limit: 0 });
      const option = this.source.querySelector(`option[value="${type}"]`);
      const missing = !answer.ok && answer.code === absent;
      option.disabled = missing;
      option.textContent = missing ? `${SOURCES[type].label} (${type === 'ldap' ? 'not bound' : 'not joined'})`
        : SOURCES[type].label;
    }));
    if (this.source.selectedOptions[0]?.disabled) this.source.value = 'local';
  }

  get type() {
    return this.source.value;
  }

  applySource() {
    const type = this.type;
    for (const node of document.querySelectorAll('.domain-only')) node.hidden = type !== 'domain';
    for (const node of document.querySelectorAll('#view-groups .local-only')) node.hidden = type !== 'local';
    const columns = SOURCES[type].columns;
    this.head.replaceChildren(el('tr', {},
      type === 'local' ? el('th', { class: 'select' }, this.selectAll) : null,
      columns.map(([key, title]) => el('th', { class: key === 'gid' ? 'number' : null, text: title }))));
  }

  params(offset) {
    const params = { type: this.type, offset, limit: this.pager.limit, name_only: false };
    if (this.search.value) params.substr = this.search.value;
    if (this.type === 'domain') {
      if (this.domain.value) params.domain_name = this.domain.value;
      if (this.sort.value) {
        params.sort_by = this.sort.value;
        params.sort_direction = this.direction.value;
      }
    }
    return params;
  }

  // A move the user made: load, then remember it in the URL.
  async navigate(offset) {
    await this.load(offset);
    this.onState(true);
  }

  async load(offset) {
    const params = this.params(offset);
    const answer = await call(GROUP, 'list', params);
    if (params.type !== this.type) return;  // the user switched source meanwhile
    if (!answer.ok) {
      showMessage(this.message, answer.message);
      return;
    }
    showMessage(this.message, '');
    const groups = Array.isArray(answer.data.groups) ? answer.data.groups : [];
    const total = Number.isInteger(answer.data.total) ? answer.data.total : groups.length;
    if (groups.length === 0 && offset > 0 && total > 0) {
      // The page emptied (e.g. after deleting its last groups), or the URL
      // named a page past the end: show the last one.
      await this.load(Math.max(0, Math.floor((total - 1) / params.limit) * params.limit));
      return;
    }
    this.rows = groups;
    this.searched = params.substr ?? '';
    this.selected.clear();
    this.total.textContent = `${count(total)} ${total === 1 ? 'group' : 'groups'}`;
    this.renderRows();
    this.pager.render(offset, groups.length, total);
  }

  renderRows() {
    const type = this.type;
    const columns = SOURCES[type].columns;
    if (this.rows.length === 0) {
      const span = columns.length + (type === 'local' ? 1 : 0);
      this.body.replaceChildren(el('tr', {}, el('td', { class: 'empty', colspan: span,
        text: this.searched ? 'No group matches this search.' : 'There are no groups here.' })));
    } else {
      this.body.replaceChildren(...this.rows.map((group) => this.renderRow(group, type, columns)));
    }
    this.updateDeleteButton();
  }

  renderRow(group, type, columns) {
    const name = typeof group.name === 'string' ? group.name : '';
    const cells = columns.map(([key]) => {
      if (key === 'name') {
        const link = el('button', { type: 'button', class: 'link-button group-name', text: name, title: name,
          onclick: () => this.details.open(group, type).then(() => this.onState(true)) });
        return el('td', {}, link);
      }
      const value = group[key];
      const text = value === undefined || value === null ? '' : String(value);
      return el('td', { class: key === 'gid' ? 'number' : null, text, title: text || null });
    });
    // A built-in group cannot be deleted: its cell stays empty.
    const select = type === 'local'
      ? el('td', { class: 'select' }, isBuiltinGroup(name) ? null
        : el('input', { type: 'checkbox', 'aria-label': `Select ${name}`,
          onchange: (e) => {
            if (e.target.checked) this.selected.add(name); else this.selected.delete(name);
            this.updateDeleteButton();
          } }))
      : null;
    return el('tr', { dataset: { name } }, select, cells);
  }

  // Select all on this page (not on other pages).
  setAll(on) {
    for (const box of this.body.querySelectorAll('input[type=checkbox]')) {
      box.checked = on;
      const name = box.closest('tr').dataset.name;
      if (on) this.selected.add(name); else this.selected.delete(name);
    }
    this.updateDeleteButton();
  }

  updateDeleteButton() {
    const n = this.selected.size;
    const boxes = this.body.querySelectorAll('input[type=checkbox]').length;
    this.selectAll.checked = n > 0 && n === boxes;
    this.selectAll.indeterminate = n > 0 && n < boxes;
    this.selectAll.disabled = boxes === 0;
    if (!isBusy(this.deleteButton)) this.deleteButton.disabled = n === 0;
    this.deleteButton.textContent = n === 0 ? 'Delete selected' : `Delete selected (${n})`;
  }

  async deleteSelected() {
    const names = [...this.selected];
    if (names.length === 0) return;
    const yes = await confirmRemoval({
      question: names.length === 1 ? `Delete the group "${names[0]}"?` : `Delete these ${names.length} groups?`,
      names,
      verb: 'Delete',
    });
    if (!yes) return;
    const answer = await call(GROUP, 'delete', { name: names });
    if (!answer.ok) {
      // Nothing was deleted; the selection stays as it was.
      showOutcome(this.outcome, [{ label: names.join(', '), ok: false, text: answer.message }]);
      return;
    }
    const failed = new Map();
    for (const entry of Array.isArray(answer.data?.errors) ? answer.data.errors : []) {
      if (typeof entry.name === 'string') failed.set(entry.name, entry.code);
    }
    showOutcome(this.outcome, names.map((name) => (failed.has(name)
      ? { label: name, ok: false, text: `Not deleted: ${describeCode(failed.get(name))}` }
      : { label: name, ok: true, text: 'Deleted.' })));
    this.details.forget(names.filter((name) => !failed.has(name)));
    await this.load(this.pager.offset);
    this.onState(false);
  }

  addCreateRow() {
    const name = el('input', { type: 'text', class: 'create-name', placeholder: 'Name', spellcheck: 'false',
      'aria-label': 'New group name' });
    const description = el('input', { type: 'text', class: 'create-description', placeholder: 'Description',
      'aria-label': 'New group description' });
    const note = el('span', { class: 'row-note', 'data-action-line': '' });
    const row = el('div', { class: 'row create-row' }, name, description, note);
    row.fields = { name, description, note };
    this.createRows.append(row);
    return row.fields;
  }

  // Creates each filled row in turn. A row that worked is cleared; a row that
  // failed keeps what was typed, with the reason beside it.
  async createAll() {
    const rows = [...this.createRows.children];
    const outcome = [];
    for (const row of rows) {
      const { name, description, note } = row.fields;
      if (!name.value && !description.value) continue;
      if (!name.value) {
        note.textContent = 'Enter a name for this group.';
        outcome.push({ label: '(no name)', ok: false, text: 'Enter a name for this group.' });
        continue;
      }
      const answer = await call(GROUP, 'create', { name: name.value, description: description.value });
      if (answer.ok) {
        const stored = typeof answer.data?.name === 'string' ? answer.data.name : name.value;
        outcome.push({ label: stored, ok: true, text: `Created with number ${answer.data?.gid}.` });
        row.remove();
      } else {
        note.textContent = answer.message;
        outcome.push({ label: name.value, ok: false, text: answer.message });
      }
    }
    if (this.createRows.children.length === 0) this.addCreateRow();
    if (outcome.length === 0) {
      outcome.push({ label: 'New groups', ok: false, text: 'Enter a name for at least one group.' });
    }
    showOutcome(this.createOutcome, outcome);
    if (this.type === 'local') await this.load(this.pager.offset);
  }
}
