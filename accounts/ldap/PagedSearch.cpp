/*
 * Reads a whole subtree search by asking for one page after another on the same connection.
 * PagedSearch repeats Page, which sends the query and streams its entries to the callback, and
 * NextCookie takes from the closing message the cookie that the next request must carry. Entries
 * reach the callback before the outcome is known, so a caller must not treat them as the full set
 * until Ok comes back.
 */
#include "ldap/PagedSearch.h"

#include "ldap/Connection.h"

namespace kova::accounts {

namespace {

Outcome Incomplete(const std::string& why) {
  return Outcome::Fail(LdapFailure::kIncomplete, "incomplete read: " + why + "; nothing deleted");
}

std::string Why(int result) {
  switch (result) {
    case LDAP_SIZELIMIT_EXCEEDED: return "size limit";
    case LDAP_TIMELIMIT_EXCEEDED: return "time limit";
    case LDAP_ADMINLIMIT_EXCEEDED: return "administrative limit";
    case LDAP_UNAVAILABLE_CRITICAL_EXTENSION: return "the server refused paged results";
    case LDAP_NO_SUCH_OBJECT: return "the search base does not exist";
    default: return LdapErrorText(nullptr, result);
  }
}

// Reads the cookie for the next page out of the final message; empty when
// the search is done.
Outcome NextCookie(LDAP* ld, LDAPMessage* done, BervalPtr* cookie) {
  int result = LDAP_OTHER;
  LDAPControl** raw = nullptr;
  if (ldap_parse_result(ld, done, &result, nullptr, nullptr, nullptr, &raw, 0) != LDAP_SUCCESS)
    return Incomplete("connection dropped");
  // Takes ownership before the result is judged, so the controls are freed on the error path too.
  ControlsPtr controls(raw);
  if (result != LDAP_SUCCESS) return Incomplete(Why(result));
  LDAPControl* page = ldap_control_find(LDAP_CONTROL_PAGEDRESULTS, controls.get(), nullptr);
  cookie->reset();
  if (!page) return Outcome::Ok();  // one page held everything
  ber_int_t estimate = 0;
  berval next{0, nullptr};
  if (ldap_parse_pageresponse_control(ld, page, &estimate, &next) != LDAP_SUCCESS)
    return Incomplete("the server refused paged results");
  // An empty cookie marks the last page: *cookie stays null and the loop in PagedSearch ends. With
  // 1,200 entries and full pages of 500, the third page brings 200 entries and the empty cookie.
  if (next.bv_len > 0) {
    cookie->reset(ber_bvdup(&next));
    if (!*cookie) {
      // next is a stack struct whose buffer the library allocated, so only the buffer is freed,
      // and on this early return as well.
      ber_memfree(next.bv_val);
      return Incomplete("out of memory");
    }
  }
  ber_memfree(next.bv_val);
  return Outcome::Ok();
}

// One page: sends the search with the cookie, hands each entry on, and sets
// *cookie for the next page.
Outcome Page(LDAP* ld, const SearchQuery& query, const std::function<void(LDAPMessage*)>& entry,
             BervalPtr* cookie) {
  LDAPControl* raw_control = nullptr;
  berval empty{0, nullptr};
  // The first request carries an empty cookie, later ones the cookie from the page before; the 1
  // marks the control critical.
  if (ldap_create_page_control(ld, query.page_size, *cookie ? cookie->get() : &empty, 1,
                               &raw_control) != LDAP_SUCCESS)
    return Incomplete("the paged results control cannot be made");
  ControlPtr control(raw_control);
  LDAPControl* server_controls[] = {control.get(), nullptr};
  // libldap wants a null-terminated array of non-const pointers, so the list is copied; the names
  // themselves are not.
  std::vector<char*> attrs;
  for (const char* a : query.attributes) attrs.push_back(const_cast<char*>(a));
  attrs.push_back(nullptr);
  int msgid = -1;
  int rc = ldap_search_ext(ld, query.base.c_str(), LDAP_SCOPE_SUBTREE, query.filter.c_str(),
                           attrs.data(), 0, server_controls, nullptr, nullptr, 0, &msgid);
  if (rc != LDAP_SUCCESS) {
    if (rc == LDAP_SERVER_DOWN) return Incomplete("connection dropped");
    if (rc == LDAP_TIMEOUT) return Incomplete(NoAnswerText(query.timeout_ms));
    return Incomplete(LdapErrorText(ld, rc));
  }
  for (;;) {
    MessagePtr msg;
    // The timeout starts afresh for each message, so a long page may take longer in total than
    // timeout_ms.
    int type = AwaitResult(ld, msgid, LDAP_MSG_ONE, query.timeout_ms, &msg);
    if (type == 0) return Incomplete(NoAnswerText(query.timeout_ms));
    if (type < 0) return Incomplete("connection dropped");
    // msg is freed at the end of each turn, so the callback has to copy what it wants to keep.
    if (type == LDAP_RES_SEARCH_ENTRY) entry(msg.get());
    if (type == LDAP_RES_SEARCH_RESULT) return NextCookie(ld, msg.get(), cookie);
  }
}

}  // namespace

Outcome PagedSearch(LDAP* ld, const SearchQuery& query,
                    const std::function<void(LDAPMessage*)>& entry) {
  BervalPtr cookie;
  do {
    Outcome page = Page(ld, query, entry, &cookie);
    if (!page.ok()) return page;
  } while (cookie);
  return Outcome::Ok();
}

}  // namespace kova::accounts
