// Every answer code of the group API as a sentence an administrator can act on.
const SENTENCES = new Map([
  [3201, 'A value in this request is not valid.'],
  [3202, 'The group database is busy with another change. Please try again in a moment.'],
  [3203, 'The directory is not ready yet. Please try again later.'],
  [3205, 'The group or user could not be found.'],
  [3206, 'That group name is already in use.'],
  [3207, 'That name is reserved for the system.'],
  [3208, 'That name is not allowed for a group.'],
  [3209, 'The maximum number of groups has been reached.'],
  [3210, 'This would leave no valid local administrator.'],
  [3211, 'The account store reported an error.'],
  [3212, 'This could not be done.'],
  [3213, 'This is not a local group, so its members cannot be changed here.'],
  [3214, 'This system is not bound to an LDAP directory.'],
  [3215, 'This system is not joined to a Windows domain.'],
  [3216, 'The membership of the group "users" is fixed.'],
  [3217, 'There can be no more than 10 extra administrators.'],
  [3299, 'An unexpected error occurred.'],
]);

export function describeCode(code) {
  return SENTENCES.get(code) ?? `The system answered with error code ${code}.`;
}

// Refusals of the host itself, before any group method ran.
export function describeRefusal(status) {
  switch (status) {
    case 401: return 'The token was refused. Please sign in again.';
    case 404: return 'This operation is not available on this appliance.';
    case 413: return 'The request is too large.';
    case 400: return 'The request could not be read.';
    case 500: return 'The appliance failed to answer this request.';
    default: return `The appliance answered with HTTP status ${status}.`;
  }
}

export const NETWORK_SENTENCE = 'The appliance could not be reached. Check the connection and try again.';
