# The example databases: for each, the CSV it is made from and the sdbmake
# options it is made with. Read by CMakeLists.txt and by check_examples.cmake.
set(SDB_EXAMPLES inventory inventory-fixed contacts)

set(SDB_EXAMPLE_inventory_SOURCE inventory.csv)
set(SDB_EXAMPLE_inventory_OPTIONS "")

set(SDB_EXAMPLE_inventory-fixed_SOURCE inventory.csv)
set(SDB_EXAMPLE_inventory-fixed_OPTIONS --layout fixed)

set(SDB_EXAMPLE_contacts_SOURCE contacts.csv)
set(SDB_EXAMPLE_contacts_OPTIONS --encoding 1252 --skip-blocks)
