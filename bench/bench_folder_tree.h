#pragma once
// The side bar's tree over one folder's catalogue, built as the window builds it, for the
// benches that time its rows.

#include <string>

#include "catalogue.h"
#include "flattened_tree_data_source.h"
#include "folder_rows.h"
#include "resource_loader.h"
#include "settings.h"

struct bench_folder_tree {
    bench_folder_tree(SP<catalogue> cat, resource_loader* packages) {
        services.resources = packages;
        services.global_settings = make_sp<settings>();
        node =
            make_sp<folder_catalogue_data_source>(std::move(cat), false, services, std::string());
        flat = make_sp<flattened_tree_data_source>(&rootnode);
        rootnode.set_subscriber(flat.get());
        folders.set_subscriber(flat.get());
        rootnode.insert_child(&folders, -1);
        folders.insert_child(node.get(), -1);
    }
    bench_folder_tree(const bench_folder_tree&) = delete;
    bench_folder_tree& operator=(const bench_folder_tree&) = delete;

    // Takes the tree apart and lets go of the folder's node, so its catalogue can go.
    void close() {
        folders.remove_all_children();
        rootnode.remove_all_children();
        folders.set_subscriber(nullptr);
        rootnode.set_subscriber(nullptr);
        node = nullptr;
    }

    folder_row_services services;
    folder_list_data_source folders;
    side_bar_root rootnode;
    SP<folder_catalogue_data_source> node;
    SP<flattened_tree_data_source> flat;
};
