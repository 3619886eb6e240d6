// ExtraAdminHandler: serves one request of "KOVA.Core.Group.ExtraAdmin", the
// Windows domain's list of extra administrators (users and groups, at most
// ten in all). An entry function builds it on its stack, calls one request
// method and destroys it; each request method answers the request itself as
// its last step. Shares nothing with GroupHandler but the error codes.
#pragma once

#include <json/value.h>

#include <cstdint>
#include <string>

#include "kova/account.h"
#include "kova/klib_szlist.h"
#include "kova/webapi.h"

class ExtraAdminHandler {
 public:
  // Neither pointer is owned; both must outlive the handler.
  ExtraAdminHandler(KOVA::APIRequest* request, KOVA::APIResponse* response);
  ~ExtraAdminHandler();
  ExtraAdminHandler(const ExtraAdminHandler&) = delete;
  ExtraAdminHandler& operator=(const ExtraAdminHandler&) = delete;

  // Keeps `code` only while no error is set yet: the first error is answered.
  void SetError(int code);
  // Answers failure with the error code and a null value.
  void ReportError();

  // Reads "category" ("domain" or "ldap", exact) and checks the system is
  // ready for it. 0, or -1 with the error set.
  int CheckCategory();
  // 0 when `object` is a JSON object whose "type" and "name" are strings.
  int CheckMemberObj(Json::Value& object);
  // Adds the member's name to *users ("type" "user") or *groups (any other
  // type) unless that list already holds it in any case. The name's kind
  // must be among `kinds`. The lists may move. 0, or -1 when refused.
  int AddMemberObjToList(Json::Value& object, KLIBSZLIST** users, KLIBSZLIST** groups,
                         AUTH_TYPE kinds);
  // Removes the member's name, in any case, from the matching list; a name
  // not there is no failure. 0, or -1 for a malformed member.
  int DeleteMemberObjFromList(Json::Value& object, KLIBSZLIST** users, KLIBSZLIST** groups);

  // Request methods.
  void Get();
  void Set();
  void Add();
  void Delete();

  int error_code() const { return error_code_; }
  const std::string& category() const { return category_; }

 private:
  // The request's "list" as an array, or -1 with 3201 set.
  int ReadList(Json::Value* list);
  // Takes the exclusive group lock that serialises changes of the list; false
  // with 3202 set when it cannot be had.
  bool LockForChange(int* fd);
  // Reads the stored lists into the two; false with 3212 set on failure.
  bool ReadLists(KLIBSZLIST** users, KLIBSZLIST** groups);
  // Stores both lists and asks for the reload; 3212 on failure.
  void WriteLists(KLIBSZLIST* users, KLIBSZLIST* groups);
  // Success with `data` while no error is set, else the error.
  void Answer(const Json::Value& data);

  KOVA::APIRequest* request_;
  KOVA::APIResponse* response_;
  std::string category_;
  int32_t error_code_ = 3200;
};
