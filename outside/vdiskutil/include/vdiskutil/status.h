#pragma once
// VDiskUtil's own results. Its exports answer 0 for success, one of these, or a system error code.

#include <stdint.h>

enum VIZUV_Status {
    VIZUV_OK = 0,
    VIZUV_ALREADY_MOUNTED = 7014,   // mount: the image is served already; show: shown already
    VIZUV_ALREADY_INSERTED = 7015,  // insert: the image is the disk's media already
    VIZUV_IN_USE = 7016,            // hide: not shown; unmount: the media must be removed first
    VIZUV_NO_MEDIA = 7017,          // the disk holds no media
};
