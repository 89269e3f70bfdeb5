/* vnt_ble_win: wireless-DMX transmitters over Bluetooth LE.
 *
 * The host calls vnt_ble_init (or vnt_ble_start_scan) once, then scans,
 * reads the discovered list, connects, streams DMX universes, reads the
 * transmitter status and disconnects, from any thread. Functions that report
 * a status return BLE_OK or one of the negative codes below. Pointers are
 * borrowed for the call only. */
#ifndef VNT_BLE_WIN_H
#define VNT_BLE_WIN_H

#include <stdint.h>

#if defined(VNT_BLE_BUILDING) && defined(_WIN32)
#define VNT_BLE_API __declspec(dllexport)
#elif defined(VNT_BLE_BUILDING)
#define VNT_BLE_API __attribute__((visibility("default")))
#else
#define VNT_BLE_API
#endif

#define BLE_OK 0
#define BLE_NOT_INITIALISED (-1)
#define BLE_BAD_ARGUMENT (-2)
#define BLE_CONNECT_FAILED (-3)
#define BLE_NO_SERVICE (-4)
#define BLE_NO_CHARACTERISTIC (-5)
#define BLE_NOT_CONNECTED (-6)
#define BLE_FAILED (-7)
#define BLE_DISCOVERY_FAILED (-8)
#define BLE_TIMEOUT (-9)

/* The transmitter's GATT service, DMX characteristic and status characteristic. */
#define BLE_SERVICE_UUID "bfa00000-247d-6e1c-448c-223dfa0bd00c"
#define BLE_DMX_CHAR_UUID "bfa00001-247d-6e1c-448c-223dfa0bd00c"
#define BLE_STATUS_CHAR_UUID "bfa00002-247d-6e1c-448c-223dfa0bd00c"

#ifdef __cplusplus
extern "C" {
#endif

VNT_BLE_API int32_t vnt_ble_init(void);
VNT_BLE_API int32_t vnt_ble_start_scan(void);
VNT_BLE_API int32_t vnt_ble_stop_scan(void);
VNT_BLE_API int32_t vnt_ble_discovered_count(void);
VNT_BLE_API int32_t vnt_ble_get_discovered(int32_t index, uint64_t* address, int16_t* rssi,
                                           int32_t* dmx_match);
VNT_BLE_API int32_t vnt_ble_get_discovered_name(int32_t index, uint8_t* buffer, int32_t capacity);
VNT_BLE_API int32_t vnt_ble_connect(uint64_t address);
VNT_BLE_API int32_t vnt_ble_disconnect(uint64_t address);
VNT_BLE_API int32_t vnt_ble_is_connected(uint64_t address);
VNT_BLE_API int32_t vnt_ble_read_status(uint64_t address, uint8_t* buffer, int32_t capacity);
VNT_BLE_API int32_t vnt_ble_write_dmx(uint64_t address, const uint8_t* data, uint32_t length,
                                      uint8_t with_response);
VNT_BLE_API int32_t vnt_ble_invalidate_last_frame(uint64_t address);

#ifdef __cplusplus
}
#endif

#endif
