// Resource and control ids of the device properties sheet (dialogs 204 and 210, icons 208 and 209).
#pragma once

#define IDD_DEVICE_GENERAL   204
#define IDD_DEVICE_PIN       210
#define IDI_DEVICE           208
#define IDI_DEVICE_PIN       209

// General page
#define IDC_MAC_TEXT         207
#define IDC_IP_TEXT          208
#define IDC_NAME_LABEL       209
#define IDC_NAME_TEXT        210
#define IDC_KEEP_GROUP       211
#define IDC_DEVICE_GROUP     212
#define IDC_DEVICE_ICON      213
#define IDC_KEEP_DEVICE      214
#define IDC_MAC_LABEL        215
#define IDC_IP_LABEL         216
// PIN page
#define IDC_PIN_HEADER       210
#define IDC_PIN_ICON         217
#define IDC_HIDE_PIN         218
#define IDC_PIN_LABEL        219
#define IDC_PIN_EDIT         220
