// The cached images a scene gets are those of its row of the scene table, completed when
// the scene starts; an image the row does not name is none of the scene's.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "imagery/background_cache.hpp"
#include "platform/device.hpp"
#include "scene_support.hpp"
#include "scenes/framework.hpp"
#include "util/random.hpp"

namespace {

TEST_F(SceneFixture, EachSceneGetsTheCompletedImagesOfItsRow) {
    for (int scene = 0; scene < scene_count; ++scene) {
        Rng rng;
        scene_init_begin(scene, rng, nullptr);
        const SceneImages& row = scene_table[scene].images;
        for (int i = 0; i < row.count; ++i) {
            const BackgroundImage id = row.ids[i];
            const uint8_t* image = scene_image(scene, id);
            ASSERT_NE(image, nullptr) << scene << " " << id;
            // Finishing the job now changes nothing: the start of the scene completed it.
            const std::vector<uint8_t> at_start(image, image + screen_bytes);
            EXPECT_EQ(background_get(id), image);
            EXPECT_EQ(std::vector<uint8_t>(image, image + screen_bytes), at_start) << scene << " " << id;
        }
    }
}

// The first image that the scene's row does not name.
BackgroundImage image_outside_row(int scene) {
    const SceneImages& row = scene_table[scene].images;
    for (int id = 0; id < background_image_count; ++id)
        if (std::find(row.ids.begin(), row.ids.begin() + row.count, id) == row.ids.begin() + row.count)
            return static_cast<BackgroundImage>(id);
    return background_image_count;
}

TEST_F(SceneFixture, AnImageOutsideTheRowIsNoneOfTheScenes) {
    for (int scene = 0; scene < scene_count; ++scene) {
        const BackgroundImage id = image_outside_row(scene);
        if (id == background_image_count) continue;
        EXPECT_DEBUG_DEATH(EXPECT_EQ(scene_image(scene, id), nullptr), "not in the scene's row") << scene;
    }
}

}  // namespace
