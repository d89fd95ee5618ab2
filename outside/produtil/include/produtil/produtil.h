#pragma once
// ProdUtil: the product utilities every program of the suite uses.

#include "produtil/db_utility.h"
#include "produtil/exception_utility.h"
#include "produtil/feature_info.h"
#include "produtil/mui_impl.h"
#include "produtil/parameters.h"
#include "produtil/product_utility.h"
#include "produtil/singleton_utility.h"
#include "produtil/win_account_info_utility.h"
#include "produtil/win_os_info_utility.h"
#include "produtil/win_privilege_utility.h"
