// Starts the page: sign-in, then the groups and administrators views.
import { clearToken, onUnauthorized } from './api.js';
import { AdminsView } from './admins.js';
import { GroupDetails } from './details.js';
import { byId } from './dom.js';
import { GroupsView } from './groups.js';
import { Login } from './login.js';

function main() {
  const app = byId('app');
  const tabs = byId('tabs');
  const signOut = byId('sign-out');
  const details = new GroupDetails();
  const groups = new GroupsView(details);
  const admins = new AdminsView();
  let started = false;

  const showView = (name) => {
    for (const tab of tabs.querySelectorAll('.tab')) {
      tab.setAttribute('aria-selected', String(tab.dataset.view === name));
    }
    byId('view-groups').hidden = name !== 'groups';
    byId('view-admins').hidden = name !== 'admins';
    if (name === 'admins' && started) admins.start();
  };
  for (const tab of tabs.querySelectorAll('.tab')) {
    tab.addEventListener('click', () => showView(tab.dataset.view));
  }

  const enter = () => {
    app.hidden = false;
    tabs.hidden = false;
    signOut.hidden = false;
    if (!started) {
      started = true;
      groups.start();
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
