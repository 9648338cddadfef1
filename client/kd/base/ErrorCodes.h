// ErrorCodes.h: the error codes the desktop raises, each named once.
//
// A code's message format is string 3000 + code of the string table
// (client/kd/res/strings*.txt; ErrorTexts.h hands it to the core); the
// comment after each code gives that catalog key and its text. The codes of
// the core and of the client's engine (client/ccore/ErrorCodes.h, included
// here) are not named again.
//
// Threads: constants; any thread.

#ifndef QUARNEL_CLIENT_KD_TEXT_ERRORCODES_H_
#define QUARNEL_CLIENT_KD_TEXT_ERRORCODES_H_

#include "client/ccore/ErrorCodes.h"

enum DesktopErrorCode : int {
  // Links and accounts.
  kErrBadLink = 1005,          // 4005 "Invalid 'quarnel:' link '%1'"
  kErrNoAccountServer = 1006,  // 4006 "No account on server '%1'"
  kErrAccountLost = 1109,      // 4109 "Account with ID '%1' was lost or deleted"

  // Usage.
  kErrNotReady = 1107,              // 4107 "This feature isn't ready to be used yet"
  kErrTemplateNotRetrieved = 1110,  // 4110 "Template has not been retrieved"
  kErrUnknownStyle = 1111,          // 4111 "Unknown or missing style '%1'"
  kErrSharedListFile = 1112,        // 4112 "Can't save over a file used by a
                                    // shared list"
  kErrFolderMissing = 1113,         // 4113 "Folder does not exist"
  kErrFolderNotWritable = 1114,     // 4114 "Can't create files in folder"
  kErrBadPort = 1115,               // 4115 "Invalid port number '%1'"
  kErrCantPrint = 1120,             // 4120 "Can't print on '%1'"
  kErrCantWritePrint = 1121,        // 4121 "Can't write the printed file '%1'"

  // Documents.
  kErrNoListId = 1205,          // 4205 "List ID was not specified"
  kErrClipboard = 1210,         // 4210 "Can't open or empty the clipboard"
  kErrNotShared = 1212,         // 4212 "Can't resign from non-shared list '%1'"
  kErrListNotFound = 1213,      // 4213 "Can't find list with ID '%1'"
  kErrPostStock = 1214,         // 4214 "Can't post a 'stock' list or template"
  kErrNoInviteTemplate = 1215,  // 4215 "Message template file is missing"

  // Services of the desktop.
  kErrCantExplore = 1504,       // 4504 "Can't explore '%1'"
  kErrCantCreate = 1505,        // 4505 "Can't access or create '%1'"
  kErrMailUnavailable = 1601,   // 4601 "Unable to access your e-mail software"
  kErrMailFailedWith = 1602,    // 4602 "Unable to send an e-mail - error %1"
  kErrCantStartBrowser = 1603,  // 4603 "Unable to start your Web browser to
                                // access '%1'"
  kErrNoAddressBook = 2201,     // 5201 "No address book is available"

  // The shell.
  kErrBadListName = 2001,          // 5001 "Can't interpret '%1' as the name of a
                                   // list"
  kErrBadReferenceFile = 2002,     // 5002 "Bad or missing list reference file
                                   // '%1'"
  kErrBadShortcut = 2003,          // 5003 "Bad shortcut file '%1'"
  kErrFrameworkException = 2005,   // 5005 "Exception error - %1"

  // The grid and its viewers.
  kErrUnknownViewerClass = 2102,  // 5102 "Unknown viewer class '%1'"
  kErrViewerFieldType = 2103,     // 5103 "Viewer '%1' can't be used with a field
                                  // of type '%2'"
  kErrNotRenamable = 2104,        // 5104 "The name of this field can't be changed"
  kErrFileMissing = 2107,         // 5107 "The file for '%1' is missing"
  kErrFieldGone = 2108,           // 5108 "The field is no longer in the list"
  kErrCantUndoNow = 2109,         // 5109 "Can't undo now"
  kErrNothingToUndo = 2110,       // 5110 "Nothing left to undo"
  kErrUndoPosted = 2111,          // 5111 "Can't undo a change that has already
                                  // been posted"
  kErrRowRefused = 2150,          // 5150 "A row could not be added to this list"
  kErrColumnRefused = 2151,       // 5151 "A column could not be added to this
                                  // list"
  kErrHideLastColumn = 2301,      // 5301 "Can't hide the only remaining column
                                  // of the list"
};

#endif  // QUARNEL_CLIENT_KD_TEXT_ERRORCODES_H_
