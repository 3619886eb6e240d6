// One group: its facts, rename and description for local groups, and its
// members and non-members with paging, search, addition and removal.
import { call, GROUP, isBuiltinGroup, MEMBER } from './api.js';
import { act, isBusy } from './busy.js';
import { confirmRemoval } from './confirm.js';
import { byId, el, sameName, showMessage, showOutcome, splitNames } from './dom.js';
import { describeCode } from './errors.js';
import { Pager } from './pager.js';

const SOURCE_LABELS = { local: 'Local', ldap: 'LDAP', domain: 'Windows domain' };

export class GroupDetails {
  constructor() {
    this.onChanged = () => {};
    this.onClosed = () => {};
    this.group = null;  // {name, gid, description, source}
    this.opener = null;  // what had focus when the details opened
    this.ingroup = true;
    this.selected = new Set();
    this.card = byId('details-card');
    this.title = byId('details-title');
    this.message = byId('details-message');
    this.editName = byId('edit-name');
    this.editDescription = byId('edit-description');
    this.editMessage = byId('edit-message');
    this.saveButton = byId('edit-save');
    this.membersBody = byId('members-body');
    this.membersMessage = byId('members-message');
    this.membersSearch = byId('members-search');
    this.membersSearchButton = byId('members-search-button');
    this.membersOutcome = byId('members-outcome');
    this.selectAll = byId('members-all');
    this.apply = byId('members-apply');
    this.apply.refreshState = () => this.updateApply();
    this.addButton = byId('members-add');
    this.addNames = byId('members-add-names');
    this.pager = new Pager(byId('members-pager'), {
      onPage: (offset) => this.loadMembers(offset),
      onSize: () => this.loadMembers(0),
      limit: 10,
      noun: 'users',
    });

    byId('details-close').addEventListener('click', () => this.close());
    byId('edit-form').addEventListener('submit', (e) => {
      e.preventDefault();
      act(this.saveButton, () => this.save());
    });
    for (const [id, ingroup] of [['members-in', true], ['members-out', false]]) {
      const button = byId(id);
      button.addEventListener('click', () => act(button, () => this.showMembers(ingroup)));
    }
    byId('members-filter').addEventListener('submit', (e) => {
      e.preventDefault();
      act(this.membersSearchButton, () => this.loadMembers(0));
    });
    this.selectAll.addEventListener('change', () => this.setAll(this.selectAll.checked));
    this.apply.addEventListener('click', () => act(this.apply, () => this.applySelected()));
    byId('members-add-form').addEventListener('submit', (e) => {
      e.preventDefault();
      act(this.addButton, () => this.addTyped());
    });
  }

  get isOpen() {
    return this.group !== null;
  }

  // `row` is a group object from the listing of `source`. With `focus` the
  // heading takes focus and is scrolled into view; Escape goes back.
  async open(row, source, { focus = true } = {}) {
    const name = typeof row.name === 'string' ? row.name : '';
    const switching = !this.group || this.group.name !== name || this.group.source !== source;
    if (focus) this.opener = document.activeElement;
    this.group = { name, gid: row.gid, description: row.description ?? '', source };
    this.card.hidden = false;
    showMessage(this.message, '');
    if (switching) {
      showMessage(this.editMessage, '');
      showOutcome(this.membersOutcome, []);
      this.membersSearch.value = '';
      this.addNames.value = '';
      this.ingroup = true;
    }
    const local = source === 'local';
    for (const node of this.card.querySelectorAll('.local-group-only')) node.hidden = !local;
    for (const node of this.card.querySelectorAll('.foreign-group-only')) node.hidden = local;
    // A built-in group keeps its name; only its description changes.
    const renamable = local && !isBuiltinGroup(name);
    for (const node of this.card.querySelectorAll('.rename-only')) node.hidden = !renamable;
    byId('edit-title').textContent = renamable ? 'Rename or describe' : 'Describe';
    this.renderFacts();
    if (switching) {
      this.editName.value = name;
      this.editDescription.value = this.group.description;
    }
    if (focus) {
      this.title.focus({ preventScroll: true });
      this.card.scrollIntoView({ block: 'start' });
    }
    if (!local) return;
    await this.refreshFacts();
    await this.showMembers(this.ingroup);
  }

  renderFacts() {
    const g = this.group;
    this.title.textContent = g.name;
    byId('details-gid').textContent = g.gid === undefined ? '—' : String(g.gid);
    byId('details-source').textContent = SOURCE_LABELS[g.source] ?? g.source;
    byId('details-description').textContent = g.description || '—';
  }

  // Reads the group again, so the panel shows what the store holds now.
  async refreshFacts() {
    const g = this.group;
    const answer = await call(GROUP, 'get', { name: g.name });
    if (this.group !== g) return;
    if (!answer.ok) {
      showMessage(this.message, answer.message);
      return;
    }
    const found = Array.isArray(answer.data?.groups) ? answer.data.groups[0] : undefined;
    if (!found) {
      const code = answer.data?.errors?.[0]?.code;
      showMessage(this.message, code === undefined ? 'The group could not be read.'
        : `The group could not be read: ${describeCode(code)}`);
      return;
    }
    Object.assign(g, { name: found.name, gid: found.gid, description: found.description ?? '' });
    this.renderFacts();
  }

  forget(names) {
    if (this.group && names.some((n) => sameName(n, this.group.name))) this.close({ restoreFocus: false });
  }

  // Focus goes back to what opened the details, or to the list.
  close({ restoreFocus = true } = {}) {
    if (!this.group) return;
    this.group = null;
    this.card.hidden = true;
    const opener = this.opener;
    this.opener = null;
    if (restoreFocus) {
      const back = opener instanceof HTMLElement && opener.isConnected ? opener : byId('groups-search');
      back.focus();
    }
    this.onClosed();
  }

  // Sends only what changed; on an error both fields keep what was typed.
  async save() {
    const g = this.group;
    const newName = this.editName.value;
    const description = this.editDescription.value;
    const params = { name: g.name };
    if (newName !== g.name && !isBuiltinGroup(g.name)) params.new_name = newName;
    if (description !== g.description) params.description = description;
    if (!('new_name' in params) && !('description' in params)) {
      showMessage(this.editMessage, 'Nothing has changed.', 'info');
      return;
    }
    if ('new_name' in params && newName === '') {
      showMessage(this.editMessage, 'Enter a name for the group.');
      return;
    }
    const answer = await call(GROUP, 'set', params);
    if (!answer.ok) {
      showMessage(this.editMessage, answer.message);
      return;
    }
    g.name = typeof answer.data?.name === 'string' ? answer.data.name : newName;
    g.description = description;
    this.editName.value = g.name;
    showMessage(this.editMessage, 'Saved.', 'ok');
    this.renderFacts();
    await this.refreshFacts();
    this.onChanged();
  }

  async showMembers(ingroup) {
    this.ingroup = ingroup;
    byId('members-in').setAttribute('aria-pressed', String(ingroup));
    byId('members-out').setAttribute('aria-pressed', String(!ingroup));
    this.apply.classList.toggle('danger', ingroup);
    await this.loadMembers(0);
  }

  async loadMembers(offset) {
    const g = this.group;
    if (!g) return;
    const params = { group: g.name, ingroup: this.ingroup, offset, limit: this.pager.limit };
    if (this.membersSearch.value) params.substr = this.membersSearch.value;
    const answer = await call(MEMBER, 'list', params);
    if (this.group !== g) return;
    this.selected.clear();
    if (!answer.ok) {
      showMessage(this.membersMessage, answer.message);
      this.updateApply();
      return;
    }
    showMessage(this.membersMessage, '');
    const users = Array.isArray(answer.data?.users) ? answer.data.users : [];
    const total = Number.isInteger(answer.data?.total) ? answer.data.total : users.length;
    if (users.length === 0) {
      this.membersBody.replaceChildren(el('tr', {}, el('td', { class: 'empty', colspan: 4,
        text: this.ingroup ? 'No members to show.' : 'No other users to show.' })));
    } else {
      this.membersBody.replaceChildren(...users.map((user) => this.renderUser(user)));
    }
    this.pager.render(offset, users.length, total);
    this.updateApply();
  }

  // A disabled account is marked beside its name: it is a member that cannot
  // sign in.
  renderUser(user) {
    const name = typeof user.name === 'string' ? user.name : '';
    const description = typeof user.description === 'string' ? user.description : '';
    const disabled = user.enabled === false;
    return el('tr', { dataset: { name } },
      el('td', { class: 'select' }, el('input', { type: 'checkbox', 'aria-label': `Select ${name}`,
        onchange: (e) => {
          if (e.target.checked) this.selected.add(name); else this.selected.delete(name);
          this.updateApply();
        } })),
      el('td', { title: name },
        el('span', { class: 'name-cell' },
          el('span', { class: 'user-name', text: name }),
          disabled ? el('span', { class: 'badge', text: 'disabled' }) : null)),
      el('td', { class: 'number', text: user.uid === undefined ? '' : String(user.uid) }),
      el('td', { text: description, title: description || null }));
  }

  setAll(on) {
    for (const box of this.membersBody.querySelectorAll('input[type=checkbox]')) {
      box.checked = on;
      const name = box.closest('tr').dataset.name;
      if (on) this.selected.add(name); else this.selected.delete(name);
    }
    this.updateApply();
  }

  updateApply() {
    const n = this.selected.size;
    const boxes = this.membersBody.querySelectorAll('input[type=checkbox]').length;
    this.selectAll.checked = n > 0 && n === boxes;
    this.selectAll.indeterminate = n > 0 && n < boxes;
    this.selectAll.disabled = boxes === 0;
    const verb = this.ingroup ? 'Remove selected' : 'Add selected';
    this.apply.textContent = n === 0 ? verb : `${verb} (${n})`;
    if (!isBusy(this.apply)) this.apply.disabled = n === 0;
  }

  async applySelected() {
    const names = [...this.selected];
    if (names.length === 0) return;
    if (this.ingroup) {
      const g = this.group;
      const yes = await confirmRemoval({
        question: names.length === 1 ? `Remove "${names[0]}" from the group "${g.name}"?`
          : `Remove these ${names.length} members from the group "${g.name}"?`,
        names,
        verb: 'Remove',
      });
      if (!yes || this.group !== g) return;
    }
    await this.changeMembers(this.ingroup ? 'remove' : 'add', names);
  }

  async addTyped() {
    const names = splitNames(this.addNames.value);
    if (names.length === 0) {
      showOutcome(this.membersOutcome, [{ label: 'Add', ok: false, text: 'Enter one or more user names.' }]);
      return;
    }
    if (await this.changeMembers('add', names)) this.addNames.value = '';
  }

  // One request for all names; then each name's outcome is read from the
  // member list, since the answer itself carries none.
  async changeMembers(method, names) {
    const g = this.group;
    if (!g || names.length === 0) return false;
    const answer = await call(MEMBER, method, { group: g.name, name: names });
    if (!answer.ok) {
      showOutcome(this.membersOutcome, [{ label: names.join(', '), ok: false, text: answer.message }]);
      return false;
    }
    const members = await call(MEMBER, 'list', { group: g.name, ingroup: true, offset: 0, limit: -1 });
    const now = members.ok && Array.isArray(members.data?.users) ? members.data.users : null;
    showOutcome(this.membersOutcome, names.map((name) => {
      if (now === null) return { label: name, ok: true, text: 'Request accepted.' };
      const member = now.find((m) => typeof m.name === 'string' && sameName(m.name, name));
      if (method === 'add') {
        if (!member) return { label: name, ok: false, text: 'Not added: no such local user, or not allowed in this group.' };
        return member.enabled === false
          ? { label: name, ok: true, text: 'Is a member, but this account is disabled and cannot sign in.' }
          : { label: name, ok: true, text: 'Is a member.' };
      }
      return member ? { label: name, ok: false, text: 'Not removed: this account cannot leave this group.' }
        : { label: name, ok: true, text: 'Removed.' };
    }));
    await this.loadMembers(method === 'add' && !this.ingroup ? 0 : this.pager.offset);
    return true;
  }
}
