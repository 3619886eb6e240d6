// The administrators view: the valid local administrators, and the Windows
// domain's extra administrators with addition and removal.
import { call, EXTRA_ADMIN, VALID_LOCAL_ADMIN } from './api.js';
import { act, isBusy } from './busy.js';
import { byId, el, showMessage, showOutcome } from './dom.js';

const CATEGORY = 'domain';

export class AdminsView {
  constructor() {
    this.localList = byId('local-admins-list');
    this.localMessage = byId('local-admins-message');
    this.extraRows = byId('extra-admins-rows');
    this.extraMessage = byId('extra-admins-message');
    this.extraBody = byId('extra-admins-body');
    this.extraTotal = byId('extra-admins-total');
    this.extraOutcome = byId('extra-admins-outcome');
    this.removeButton = byId('extra-admins-remove');
    this.nameInput = byId('extra-admins-name');
    this.typeSelect = byId('extra-admins-type');
    this.selected = [];

    this.removeButton.refreshState = () => this.updateRemove();
    const refresh = byId('local-admins-refresh');
    refresh.addEventListener('click', () => act(refresh, () => this.loadLocal()));
    this.removeButton.addEventListener('click', () => act(this.removeButton, () => this.removeSelected()));
    const addButton = byId('extra-admins-add').querySelector('button[type=submit]');
    byId('extra-admins-add').addEventListener('submit', (e) => {
      e.preventDefault();
      act(addButton, () => this.addTyped());
    });
  }

  async start() {
    await Promise.all([this.loadLocal(), this.loadExtra()]);
  }

  async loadLocal() {
    const answer = await call(VALID_LOCAL_ADMIN, 'list');
    if (!answer.ok) {
      showMessage(this.localMessage, answer.message);
      return;
    }
    showMessage(this.localMessage, '');
    const users = Array.isArray(answer.data?.users) ? answer.data.users : [];
    this.localList.replaceChildren(...(users.length === 0
      ? [el('li', { class: 'empty', text: 'There is no valid local administrator.' })]
      : users.map((u) => el('li', { text: typeof u.name === 'string' ? u.name : '' }))));
  }

  // Answers the stored list, or null after showing why it could not be read.
  async readExtra() {
    const answer = await call(EXTRA_ADMIN, 'get', { category: CATEGORY });
    if (!answer.ok) {
      showMessage(this.extraMessage, answer.message);
      this.extraBody.hidden = answer.code === 3215;
      return null;
    }
    showMessage(this.extraMessage, '');
    this.extraBody.hidden = false;
    return Array.isArray(answer.data?.list) ? answer.data.list : [];
  }

  async loadExtra() {
    const list = await this.readExtra();
    if (list === null) return null;
    this.selected = [];
    this.extraTotal.textContent = `${list.length} of 10`;
    this.extraRows.replaceChildren(...(list.length === 0
      ? [el('tr', {}, el('td', { class: 'empty', colspan: 3, text: 'No extra administrators.' }))]
      : list.map((entry) => this.renderEntry(entry))));
    this.updateRemove();
    return list;
  }

  renderEntry(entry) {
    const name = typeof entry.name === 'string' ? entry.name : '';
    const type = entry.type === 'user' ? 'user' : 'group';
    const item = { name, type };
    return el('tr', { dataset: { name } },
      el('td', { class: 'select' }, el('input', { type: 'checkbox', 'aria-label': `Select ${name}`,
        onchange: (e) => {
          if (e.target.checked) this.selected.push(item);
          else this.selected = this.selected.filter((x) => x !== item);
          this.updateRemove();
        } })),
      el('td', { text: name }),
      el('td', { text: type === 'user' ? 'User' : 'Group' }));
  }

  updateRemove() {
    const n = this.selected.length;
    if (!isBusy(this.removeButton)) this.removeButton.disabled = n === 0;
    this.removeButton.textContent = n === 0 ? 'Remove selected' : `Remove selected (${n})`;
  }

  async removeSelected() {
    const items = [...this.selected];
    if (items.length === 0) return;
    const answer = await call(EXTRA_ADMIN, 'delete', { category: CATEGORY, list: items });
    await this.report(items, answer, false);
  }

  async addTyped() {
    const name = this.nameInput.value.trim();
    if (!name) {
      showOutcome(this.extraOutcome, [{ label: 'Add', ok: false, text: 'Enter a domain user or group name.' }]);
      return;
    }
    const item = { name, type: this.typeSelect.value };
    const answer = await call(EXTRA_ADMIN, 'add', { category: CATEGORY, list: [item] });
    if (await this.report([item], answer, true)) this.nameInput.value = '';
  }

  // The answer is the verdict: success means every entry is now stored, or
  // gone. Answers whether it succeeded.
  async report(items, answer, adding) {
    if (!answer.ok) {
      // A refused entry is most often a name without its domain.
      const text = adding && answer.code === 3201
        ? `${answer.message} Give a Windows-domain name such as DOMAIN\\name.` : answer.message;
      showOutcome(this.extraOutcome, items.map((i) => ({ label: i.name, ok: false, text })));
      return false;
    }
    const text = adding ? 'Is an extra administrator.' : 'Is no longer an extra administrator.';
    showOutcome(this.extraOutcome, items.map((i) => ({ label: i.name, ok: true, text })));
    await this.loadExtra();
    return true;
  }
}
