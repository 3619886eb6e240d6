// Calls of the appliance's web API. The token lives in this tab's session
// storage only and travels in the Authorization header, never in a URL.
import { sameName } from './dom.js';
import { describeCode, describeRefusal, NETWORK_SENTENCE } from './errors.js';

const TOKEN_KEY = 'kova.token';

export function getToken() {
  return sessionStorage.getItem(TOKEN_KEY) || '';
}

export function setToken(token) {
  sessionStorage.setItem(TOKEN_KEY, token);
}

export function clearToken() {
  sessionStorage.removeItem(TOKEN_KEY);
}

let unauthorized = () => {};

// Called whenever the host refuses the token, so the page can ask again.
export function onUnauthorized(handler) {
  unauthorized = handler;
}

// Answers {ok: true, data} or {ok: false, code?, status?, message}.
// `message` is always a sentence fit to show.
export async function call(api, method, params = {}, token = getToken()) {
  let response;
  try {
    response = await fetch(`/api/${encodeURIComponent(api)}/1/${encodeURIComponent(method)}`, {
      method: 'POST',
      headers: { 'Authorization': `Bearer ${token}`, 'Content-Type': 'application/json' },
      body: JSON.stringify(params),
      cache: 'no-store',
      credentials: 'omit',
    });
  } catch {
    return { ok: false, message: NETWORK_SENTENCE };
  }
  let body = null;
  try {
    body = await response.json();
  } catch {
    body = null;
  }
  if (response.status === 401) {
    unauthorized();
    return { ok: false, status: 401, message: describeRefusal(401) };
  }
  if (response.status === 200 && body && body.success === true) {
    return { ok: true, data: body.data };
  }
  const code = body && body.error ? body.error.code : undefined;
  if (response.status === 200 && Number.isInteger(code)) {
    return { ok: false, code, message: describeCode(code) };
  }
  return { ok: false, status: response.status, message: describeRefusal(response.status) };
}

export const GROUP = 'KOVA.Core.Group';
export const MEMBER = 'KOVA.Core.Group.Member';
export const VALID_LOCAL_ADMIN = 'KOVA.Core.Group.ValidLocalAdmin';
export const EXTRA_ADMIN = 'KOVA.Core.Group.ExtraAdmin';
export const EVENTS = 'KOVA.Host.Events';

// The groups the appliance rests on: the API refuses to rename or delete
// them, so the page offers neither.
const BUILTIN_GROUPS = ['administrators', 'everyone', 'users'];

export function isBuiltinGroup(name) {
  return BUILTIN_GROUPS.some((builtin) => sameName(builtin, name));
}
