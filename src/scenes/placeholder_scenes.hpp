// TEMPORARY: the shared body of the placeholder scenes (see placeholder_scenes.cpp).
#pragma once

void placeholder_driver(int scene);
