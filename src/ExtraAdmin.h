// ExtraAdminHandler: serves one request of "KOVA.Core.Group.ExtraAdmin", the
// Windows domain's list of extra administrators (users and groups, at most
// ten in all). An entry function builds it on its stack and calls one request
// method. Each request method runs its steps in a function that returns the
// answer's code, so the lists and the lock it owns are released when it
// returns; then the method answers once. Shares the codes, the paths and the
// name rule with GroupHandler, nothing else.
#pragma once

#include <json/value.h>

#include <string>

#include "kova/account.h"
#include "kova/klib_szlist.h"
#include "kova/webapi.h"

class LockFileHolder;
class SzListOwner;

class ExtraAdminHandler {
 public:
  // Neither pointer is owned; both must outlive the handler.
  ExtraAdminHandler(KOVA::APIRequest* request, KOVA::APIResponse* response);
  ~ExtraAdminHandler();
  ExtraAdminHandler(const ExtraAdminHandler&) = delete;
  ExtraAdminHandler& operator=(const ExtraAdminHandler&) = delete;

  // Reads "category" ("domain" or "ldap", exact) and checks the system is
  // ready for it: 3200, else the code to answer.
  int CheckCategory();
  // 0 when `object` is a JSON object whose "type" and "name" are strings.
  static int CheckMemberObj(const Json::Value& object);
  // Adds the member's name to *users ("type" "user") or *groups (any other
  // type) unless that list already holds it in any case. The name's kind
  // must be among `kinds`. The lists may move. 0, or -1 when refused.
  static int AddMemberObjToList(const Json::Value& object, KLIBSZLIST** users,
                                KLIBSZLIST** groups, AUTH_TYPE kinds);
  // Removes the member's name, in any case, from the matching list; a name
  // not there is no failure. 0, or -1 for a malformed member.
  static int DeleteMemberObjFromList(const Json::Value& object, KLIBSZLIST** users,
                                     KLIBSZLIST** groups);

  // Request methods.
  void Get();
  void Set();
  void Add();
  void Delete();

  const std::string& category() const { return category_; }

 private:
  // The steps of the request methods; each returns the answer's code.
  int ReadAdmins(Json::Value* data);
  int ReplaceAdmins();
  int AddAdmins();
  int DeleteAdmins();

  // The request's "list" as an array: 3200, else 3201.
  int ReadList(Json::Value* list);
  // Two empty lists for the users and the groups: 3200, else 3212.
  static int MakeLists(const SzListOwner& users, const SzListOwner& groups);
  // Reads the stored lists into the two: 3200, else 3212.
  static int ReadLists(KLIBSZLIST** users, KLIBSZLIST** groups);
  // The opening of "add" and "delete" once the request's list is judged:
  // the two lists made, the lock into *lock, the stored lists read into them.
  // 3200, else the code to answer.
  int OpenStoredLists(SzListOwner& users, SzListOwner& groups, LockFileHolder* lock);
  // Stores both lists and asks for the reload: 3200, else 3212.
  static int WriteLists(KLIBSZLIST* users, KLIBSZLIST* groups);
  // Success with `data` for 3200, else the code alone.
  void Answer(int code, const Json::Value& data);

  KOVA::APIRequest* request_;
  KOVA::APIResponse* response_;
  std::string category_;
};
