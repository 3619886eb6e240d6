// Starts the page: sign-in, then the groups, administrators and audit views,
// with what is shown kept in the URL's fragment.
import { clearToken, onUnauthorized } from './api.js';
import { AdminsView } from './admins.js';
import { AuditView } from './audit.js';
import { clearActionLines } from './busy.js';
import { GroupDetails } from './details.js';
import { byId } from './dom.js';
import { GroupsView } from './groups.js';
import { Login } from './login.js';
import { onStateChange, readState, writeState } from './state.js';
import { Tabs } from './tabs.js';

const VIEWS = ['groups', 'admins', 'audit'];

function main() {
  const app = byId('app');
  const tabList = byId('tabs');
  const signOut = byId('sign-out');
  const details = new GroupDetails();
  const groups = new GroupsView(details);
  const admins = new AdminsView();
  const audit = new AuditView();
  let view = 'groups';
  let started = false;
  const loaded = new Set();

  const saveState = (push) => {
    writeState({ view: view === 'groups' ? '' : view, ...groups.urlState(), ...audit.urlState() }, push);
  };
  groups.onState = saveState;
  audit.onState = saveState;

  // Shows a view; the first visit to the administrators or audit view loads
  // it, later visits read it again.
  const showView = async (name, state = null) => {
    if (name !== view) clearActionLines();
    view = name;
    tabs.show(name);
    if (!started) return;
    if (name === 'admins') await admins.start();
    if (name === 'audit') {
      if (state) await audit.applyState(state);
      else await audit.load(loaded.has('audit') ? audit.pager.offset : 0);
      loaded.add('audit');
    }
  };
  const tabs = new Tabs(tabList, async (name) => {
    await showView(name);
    saveState(true);
  });

  // Back, forward, or a fragment typed by hand.
  const applyState = async (state) => {
    const name = VIEWS.includes(state.view) ? state.view : 'groups';
    await Promise.all([showView(name, state), groups.applyState(state)]);
  };
  onStateChange((state) => { if (started) applyState(state); });

  // Escape leaves the group's details; the confirmation dialog takes its own.
  document.addEventListener('keydown', (e) => {
    if (e.key !== 'Escape' || byId('confirm').open || !details.isOpen || view !== 'groups') return;
    if (!byId('login').hidden) return;
    e.preventDefault();
    details.close();
  });

  const enter = () => {
    app.hidden = false;
    tabList.hidden = false;
    signOut.hidden = false;
    if (!started) {
      started = true;
      const state = readState();
      const name = VIEWS.includes(state.view) ? state.view : 'groups';
      groups.start(state);
      showView(name, state);
    }
  };
  const login = new Login(enter);

  // A refused token brings the sign-in back over the page; what was typed
  // in the views stays where it is.
  onUnauthorized(() => {
    clearToken();
    login.show('Your session has ended. Please sign in again.');
  });
  signOut.addEventListener('click', () => {
    clearToken();
    window.location.reload();
  });

  if (Login.hasToken()) enter(); else login.show();
}

main();
