// Asks for the API token once per tab. A token is kept only after the host
// has accepted it; a refused one stays in the field so it can be corrected.
import { call, getToken, setToken, VALID_LOCAL_ADMIN } from './api.js';
import { byId, showMessage } from './dom.js';

export class Login {
  // `onSignedIn` runs after the first accepted token.
  constructor(onSignedIn) {
    this.onSignedIn = onSignedIn;
    this.section = byId('login');
    this.input = byId('login-token');
    this.message = byId('login-message');
    byId('login-form').addEventListener('submit', (e) => { e.preventDefault(); this.submit(); });
  }

  show(reason = '') {
    this.section.hidden = false;
    showMessage(this.message, reason);
    this.input.focus();
  }

  async submit() {
    const token = this.input.value.trim();
    if (!token) {
      showMessage(this.message, 'Enter the token.');
      return;
    }
    const answer = await call(VALID_LOCAL_ADMIN, 'list', {}, token);
    if (answer.status === 401) {
      showMessage(this.message, 'This token was refused.');
      return;
    }
    if (!answer.ok && answer.code === undefined) {
      showMessage(this.message, answer.message);
      return;
    }
    setToken(token);
    this.input.value = '';
    showMessage(this.message, '');
    this.section.hidden = true;
    this.onSignedIn();
  }

  // Whether a token from earlier in this tab can be tried.
  static hasToken() {
    return getToken() !== '';
  }
}
